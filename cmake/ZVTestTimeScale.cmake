# Every wait of the end-to-end scenarios and the demo, and CTest's limit for
# them and for the suites that draw windows, is multiplied by one factor
# (tests/e2e/timescale.py reads it): the sanitizer builds run several times
# slower, and a slow or busy machine may ask for more. Sets zv_time_scale in
# the scope that includes it (a folder's or a function's).

set(ZV_TEST_TIME_SCALE "" CACHE STRING "Factor of the end-to-end tests' waits, 1 to 100 (empty: 4 in sanitizer builds, else 1)")
if(ZV_TEST_TIME_SCALE)
  set(zv_time_scale ${ZV_TEST_TIME_SCALE})
elseif(ZV_SANITIZE)
  set(zv_time_scale 4)
else()
  set(zv_time_scale 1)
endif()
if(NOT zv_time_scale MATCHES "^[1-9][0-9]?$|^100$")
  message(FATAL_ERROR "ZV_TEST_TIME_SCALE must be a whole number from 1 to 100, not '${zv_time_scale}'")
endif()
