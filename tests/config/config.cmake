# Configure-time checks: NUBO_HOSTED_ORIGIN must be a bare https origin, and a good one (with a port) passes.
set(_nubo_origin_cases
  "refuse|http|http://app.nubo.in"
  "refuse|trailing_slash|https://app.nubo.in/"
  "refuse|path|https://app.nubo.in/app"
  "refuse|query|https://app.nubo.in?x=1"
  "refuse|fragment|https://app.nubo.in#top"
  "refuse|credentials|https://user@app.nubo.in"
  "refuse|empty_host|https://"
  "refuse|empty_port|https://app.nubo.in:"
  "refuse|port_too_large|https://app.nubo.in:65536"
  "refuse|other_scheme|wss://app.nubo.in"
  "refuse|empty|"
  "refuse|upper_case_host|https://APP.nubo.in"
  "refuse|default_port_written|https://app.nubo.in:443"
  "refuse|port_leading_zero|https://app.nubo.in:0443"
  "refuse|hex_ipv4|https://0x7f.1"
  "refuse|short_ipv4|https://1.2.3"
  "refuse|ipv4_part_too_large|https://999.1.1.1"
  "refuse|empty_label|https://app..nubo.in"
  "accept|default|https://app.nubo.in"
  "accept|port|https://127.0.0.1:8443"
  "accept|highest_port|https://app.nubo.in:65535"
  "accept|ipv6|https://[::1]:18443"
)
foreach(_case IN LISTS _nubo_origin_cases)
  string(REPLACE "|" ";" _parts "${_case}")
  list(GET _parts 0 _expect)
  list(GET _parts 1 _name)
  list(LENGTH _parts _count)
  set(_origin "")
  if(_count GREATER 2)
    list(GET _parts 2 _origin)
  endif()
  add_test(NAME config.hosted_origin.${_expect}.${_name}
    COMMAND ${CMAKE_COMMAND}
      -DNUBO_SOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DPROBE_DIR=${CMAKE_CURRENT_LIST_DIR}/probe
      -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/origin_probe/${_name}
      -DORIGIN=${_origin}
      -DEXPECT=${_expect}
      -P ${CMAKE_CURRENT_LIST_DIR}/check_origin.cmake)
  set_tests_properties(config.hosted_origin.${_expect}.${_name} PROPERTIES LABELS unit)
endforeach()
