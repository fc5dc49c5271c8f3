# Tests that drive the Python test peers of tests/peers/ on the product's
# fixed ports.
include_guard(GLOBAL)

# The interpreter itself, not a launcher shim in front of it (pyenv), whose
# own start-up each peer start would pay.
# Asked once and kept in the cache, so that a configured tree configures again
# without starting Python.
if(NOT ZV_TEST_PYTHON)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  execute_process(COMMAND ${Python3_EXECUTABLE} -c "import sys; print(sys.executable)"
    OUTPUT_VARIABLE python OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(ZV_TEST_PYTHON ${python} CACHE FILEPATH "The Python interpreter that runs the test peers")
endif()
set(ZV_TEST_PEERS_DIR ${CMAKE_SOURCE_DIR}/tests/peers)

# As root every peer suite runs in a private network namespace through
# tests/netns-run, so suites may run at once; otherwise netns-run runs them
# as they are and they take turns under one resource lock.
execute_process(COMMAND id -u OUTPUT_VARIABLE ZV_TEST_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
set(ZV_PEER_TEST_LOCK)
if(NOT ZV_TEST_UID STREQUAL "0")
  set(ZV_PEER_TEST_LOCK RESOURCE_LOCK zv_fixed_ports)
endif()

# zv_add_peer_test(<name> LABEL <label> SOURCES ... [LIBS ...] [DAEMON_NAMES] [THREADS])
# As zv_add_test, run through tests/netns-run; the executable
# knows the interpreter (ZV_TEST_PYTHON) and the peers' folder
# (ZV_TEST_PEERS_DIR). DAEMON_NAMES: the test takes ZV_DAEMON_NAMES_LOCK
# even when each has a namespace of its own.
function(zv_add_peer_test name)
  cmake_parse_arguments(ARG "DAEMON_NAMES;THREADS" "LABEL" "SOURCES;LIBS" ${ARGN})
  set(lock ${ZV_PEER_TEST_LOCK})
  if(ARG_DAEMON_NAMES)
    set(lock RESOURCE_LOCK ${ZV_DAEMON_NAMES_LOCK})
  endif()
  _zv_test_executable(${name} "${ARG_SOURCES}" "${ARG_LIBS}" "${ARG_THREADS}")
  target_compile_definitions(${name} PRIVATE
    ZV_TEST_PYTHON="${ZV_TEST_PYTHON}" ZV_TEST_PEERS_DIR="${ZV_TEST_PEERS_DIR}")
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/netns-run)
  _zv_register_tests(${name} ${ARG_LABEL} "${ARG_THREADS}" ${lock})
endfunction()
