# The hosted app's origin is a configure-time setting; everything that needs it derives from this one value.
set(NUBO_HOSTED_ORIGIN "https://app.nubo.in" CACHE STRING "Origin of the hosted NUBO web app (https, no path)")

# scheme "https", a host (letters, digits, '-', '.', or a bracketed IPv6), an optional port, nothing else
if(NOT NUBO_HOSTED_ORIGIN MATCHES "^https://([A-Za-z0-9.-]+|\\[[0-9A-Fa-f:.]+\\])(:[0-9]+)?$")
  message(FATAL_ERROR
    "NUBO_HOSTED_ORIGIN must be an https origin with no path, query or fragment, "
    "such as https://app.nubo.in or https://127.0.0.1:8443; got '${NUBO_HOSTED_ORIGIN}'")
endif()
if(CMAKE_MATCH_2)
  string(SUBSTRING "${CMAKE_MATCH_2}" 1 -1 _nubo_port)
  if(_nubo_port GREATER 65535)
    message(FATAL_ERROR "NUBO_HOSTED_ORIGIN has a port above 65535: '${NUBO_HOSTED_ORIGIN}'")
  endif()
endif()
