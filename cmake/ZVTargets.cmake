# Small helpers so that each folder's CMakeLists.txt stays a list of files.

# Static analysis (scripts/tidy.sh) needs one compile command per source
# file: the unity files hide the files they include from it.
option(ZV_UNITY "Compile each library and test executable as one unit" ON)

# zv_add_library(<name> SOURCES ... [LIBS ...] [INCLUDES ...])
# A static library whose folder is on its users' include path, compiled as
# one unit (see the test executables below for why). Files of one library
# that clash in one unit are mended (a helper folded, or named for what it
# does), never compiled apart.
function(zv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZV_UNITY} UNITY_BUILD_BATCH_SIZE 0)
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
endfunction()

# Tests that start processes under the local daemons' names, or look for
# them, take turns under this lock: a daemon check sees every process of the
# machine, whatever network namespace it runs in. Peer tests on the fixed
# ports share it when they cannot each have a namespace of their own.
set(ZV_DAEMON_NAMES_LOCK zv_fixed_ports)

# Test executables compile their sources as one unit: they share the heavy
# test-framework headers, and one unit per suite takes well under half the
# compile time of one per file. Fixtures used by a class of external linkage
# live in the test's own named namespace, as GCC asks.
# Suites marked THREADS also run under ThreadSanitizer in CI: they carry the
# label "threads" and the target zv_threaded_tests builds them all.
add_custom_target(zv_threaded_tests)

# Every suite includes the test framework's header. Its parse alone cost a
# suite about 1.5 CPU-seconds in g++ and more in the sanitizer build, whose
# code generation is cheap. zv_test_framework compiles it once as a
# precompiled header, and each suite takes that in place of its own parse:
# measured side by side, the Release build took a fifth less CPU, the
# sanitizer build two fifths less. Reuse asks both to be compiled with the
# same options, so it is a program as the suites are (a library's code is
# position-independent in another way); nothing links it. A definition of
# a suite's own counts only if the header reads it, which none does.
# GTK's flags bring -pthread, whose macro the header reads: the header and
# every suite take it alike. g++ before 13 leaves a header's own "#pragma
# GCC diagnostic" out of a precompiled header, so the three warnings that
# libstdc++ turns off around its string copies (false positives of optimised
# code) would show in the suites: they turn them off as well.
set(ZV_TEST_FRAMEWORK_OPTIONS -pthread)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND ZV_TEST_FRAMEWORK_OPTIONS -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()

function(_zv_add_test_framework_header)
  set(source ${CMAKE_BINARY_DIR}/zv_test_framework.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "int main() {}\n")
  add_executable(zv_test_framework EXCLUDE_FROM_ALL ${source})
  target_link_libraries(zv_test_framework PRIVATE GTest::gtest)
  target_precompile_headers(zv_test_framework PRIVATE <gtest/gtest.h>)
  target_compile_options(zv_test_framework PRIVATE ${ZV_TEST_FRAMEWORK_OPTIONS})
  # clang stamps the header's inputs' times into it, which a fresh configure
  # renews: the compiler cache would then miss every suite.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(zv_test_framework PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
endfunction()

# _zv_reuse_test_framework_header(<name>)
function(_zv_reuse_test_framework_header name)
  if(NOT TARGET zv_test_framework)
    _zv_add_test_framework_header()
  endif()
  target_precompile_headers(${name} REUSE_FROM zv_test_framework)
  target_compile_options(${name} PRIVATE ${ZV_TEST_FRAMEWORK_OPTIONS})
endfunction()

# _zv_test_executable(<name> <sources> <libs> <threads>)
function(_zv_test_executable name sources libs threads)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${libs} GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZV_UNITY} UNITY_BUILD_BATCH_SIZE 0)
  _zv_reuse_test_framework_header(${name})
  if(threads)
    add_dependencies(zv_threaded_tests ${name})
  endif()
endfunction()

# CTest starts the tests of greater COST first, until a build folder keeps
# timings of its own (CI's fresh folders have none). Two kinds would
# otherwise start late and end a run alone: the window suites, which take
# turns under one lock, so that their chain lasts as long as all of them
# together; and the end-to-end scenarios, which wait minutes on cupsd and on
# their timers.
set(ZV_DISPLAY_TEST_COST 2)
set(ZV_SCENARIO_COST 1)

# _zv_register_tests(<name> <label> <threads> [<test property>...])
# The whole executable is one CTest test, its cases run in one process: a
# process per case paid the start-up, the leak check at exit and, for the
# peer suites, a network namespace each time, several times the cases' own
# work under the sanitizers. --gtest_filter on the executable picks cases.
function(_zv_register_tests name label threads)
  add_test(NAME ${name} COMMAND ${name})
  set(labels ${label})
  if(threads)
    list(APPEND labels threads)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ${ARGN})
endfunction()

# zv_add_test(<name> LABEL <label> SOURCES ... [LIBS ...] [DAEMON_NAMES] [THREADS])
# One GoogleTest executable, one CTest test with the label. DAEMON_NAMES:
# the test takes ZV_DAEMON_NAMES_LOCK.
function(zv_add_test name)
  cmake_parse_arguments(ARG "DAEMON_NAMES;THREADS" "LABEL" "SOURCES;LIBS" ${ARGN})
  _zv_test_executable(${name} "${ARG_SOURCES}" "${ARG_LIBS}" "${ARG_THREADS}")
  set(lock)
  if(ARG_DAEMON_NAMES)
    set(lock RESOURCE_LOCK ${ZV_DAEMON_NAMES_LOCK})
  endif()
  _zv_register_tests(${name} ${ARG_LABEL} "${ARG_THREADS}" ${lock})
endfunction()

# zv_add_bench(<name> SOURCES ... [LIBS ...])
function(zv_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
