# The hosted app's origin is a configure-time setting; everything that needs it derives from this one value.
set(NUBO_HOSTED_ORIGIN "https://app.nubo.in" CACHE STRING "Origin of the hosted NUBO web app (https, no path)")

function(nubo_refuse_origin why)
  message(FATAL_ERROR
    "NUBO_HOSTED_ORIGIN must be an https origin written the way browsers serialise it, with no path, query or "
    "fragment, such as https://app.nubo.in or https://127.0.0.1:8443; '${NUBO_HOSTED_ORIGIN}' ${why}")
endfunction()

# scheme "https", a host (lower-case letters, digits, '-', '.', or a bracketed IPv6), an optional port, nothing else
if(NOT NUBO_HOSTED_ORIGIN MATCHES "^https://([a-z0-9.-]+|\\[[0-9a-f:.]+\\])(:([0-9]+))?$")
  nubo_refuse_origin("is not of that form (note: the host must be lower case)")
endif()
set(_nubo_host "${CMAKE_MATCH_1}")
set(_nubo_port "${CMAKE_MATCH_3}")

if(NOT "${_nubo_port}" STREQUAL "")
  if(NOT _nubo_port MATCHES "^[1-9][0-9]*$" OR _nubo_port GREATER 65535)
    nubo_refuse_origin("has a port that is not a number from 1 to 65535 without leading zeros")
  endif()
  if(_nubo_port EQUAL 443)
    nubo_refuse_origin("names https's default port 443: leave it out")
  endif()
endif()

if(NOT _nubo_host MATCHES "^\\[")
  if(_nubo_host MATCHES "^\\.|\\.\\.|^-|-\\.|\\.-")
    nubo_refuse_origin("has an empty label or a label that begins or ends with '-'")
  endif()
  # A host whose last label is a number is an IPv4 address: only the dotted-decimal form is accepted.
  string(REGEX REPLACE "\\.$" "" _nubo_trimmed "${_nubo_host}")
  string(REGEX MATCH "[^.]*$" _nubo_last_label "${_nubo_trimmed}")
  if(_nubo_last_label MATCHES "^[0-9]+$" OR _nubo_last_label MATCHES "^0x")
    if(NOT _nubo_host MATCHES "^(0|[1-9][0-9]?[0-9]?)\\.(0|[1-9][0-9]?[0-9]?)\\.(0|[1-9][0-9]?[0-9]?)\\.(0|[1-9][0-9]?[0-9]?)$")
      nubo_refuse_origin("ends in a number but is not a dotted-decimal IPv4 address")
    endif()
    foreach(_nubo_octet ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
      if(_nubo_octet GREATER 255)
        nubo_refuse_origin("has an IPv4 part above 255")
      endif()
    endforeach()
  endif()
endif()
