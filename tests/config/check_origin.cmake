# Configures the probe project with one NUBO_HOSTED_ORIGIN and checks that it is accepted or refused clearly.
# Inputs: NUBO_SOURCE_DIR, PROBE_DIR, WORK_DIR, ORIGIN, EXPECT ("accept" or "refuse").
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${PROBE_DIR}" -B "${WORK_DIR}" "-DNUBO_SOURCE_DIR=${NUBO_SOURCE_DIR}"
          "-DNUBO_HOSTED_ORIGIN=${ORIGIN}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
file(REMOVE_RECURSE "${WORK_DIR}")
if(EXPECT STREQUAL "accept")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "origin '${ORIGIN}' was refused:\n${errors}")
  endif()
  if(NOT output MATCHES "hosted origin accepted: ")
    message(FATAL_ERROR "origin '${ORIGIN}': the probe did not run its check:\n${output}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "origin '${ORIGIN}' was accepted")
  endif()
  # A clear failure names the setting and the value that was given.
  string(FIND "${errors}" "NUBO_HOSTED_ORIGIN" names_setting)
  string(FIND "${errors}" "'${ORIGIN}'" names_value)
  if(names_setting EQUAL -1 OR names_value EQUAL -1)
    message(FATAL_ERROR "origin '${ORIGIN}' failed without a clear message:\n${errors}")
  endif()
endif()
