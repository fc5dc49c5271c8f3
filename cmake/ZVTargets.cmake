# Small helpers so that each folder's CMakeLists.txt stays a list of files.
include(GoogleTest)

# zv_add_library(<name> SOURCES ... [LIBS ...] [INCLUDES ...])
# A static library whose folder is on its users' include path.
function(zv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
endfunction()

# Tests that start processes under the local daemons' names, or look for
# them, take turns under this lock: a daemon check sees every process of the
# machine, whatever network namespace it runs in. Peer tests on the fixed
# ports share it when they cannot each have a namespace of their own.
set(ZV_DAEMON_NAMES_LOCK zv_fixed_ports)

# zv_add_test(<name> LABEL <label> SOURCES ... [LIBS ...] [DAEMON_NAMES])
# One GoogleTest executable; every test case becomes a CTest test with the
# label. DAEMON_NAMES: the cases take ZV_DAEMON_NAMES_LOCK.
function(zv_add_test name)
  cmake_parse_arguments(ARG "DAEMON_NAMES" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(lock)
  if(ARG_DAEMON_NAMES)
    set(lock RESOURCE_LOCK ${ZV_DAEMON_NAMES_LOCK})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} ${lock}
    DISCOVERY_TIMEOUT 60)
endfunction()

# zv_add_bench(<name> SOURCES ... [LIBS ...])
function(zv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
