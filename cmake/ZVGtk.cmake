# GTK 3, the real window layer of Platform/AppKit, found through pkg-config.
# ZV_HAVE_GTK says whether the build has it; PkgConfig::GTK3 is the target to
# link (ZV_HAVE_AYATANA and PkgConfig::AYATANA for the status item). Without
# GTK the AppKit layer builds with the headless back end only.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 IMPORTED_TARGET gtk+-3.0)
set(ZV_HAVE_GTK ${GTK3_FOUND})
if(NOT ZV_HAVE_GTK)
  message(STATUS "gtk+-3.0 not found: the AppKit layer has no GTK back end")
endif()
# The status item of a program without a window (the desktop's status area).
pkg_check_modules(AYATANA IMPORTED_TARGET ayatana-appindicator3-0.1)
set(ZV_HAVE_AYATANA ${AYATANA_FOUND})
if(ZV_HAVE_GTK AND NOT ZV_HAVE_AYATANA)
  message(STATUS "ayatana-appindicator3-0.1 not found: the GTK back end has no status item")
endif()

# _zv_register_display_test(<name> <label>): registers a test that runs
# through tests/xvfb-run-test (its CROSSCOMPILING_EMULATOR), which gives it
# a virtual X server of its own when none is set. The suites take turns
# within one run (zv_xvfb): two side by side were seen to upset each other,
# through the server reset the script now leaves out, and they have not yet
# run side by side through a whole run since. Their limit grows with the
# sanitizers' slowness, as the scenarios' does.
function(_zv_display_test_properties out)
  include(${CMAKE_SOURCE_DIR}/cmake/ZVTestTimeScale.cmake)
  math(EXPR timeout "300 * ${zv_time_scale}")
  set(${out} RESOURCE_LOCK zv_xvfb COST ${ZV_DISPLAY_TEST_COST} TIMEOUT ${timeout} PARENT_SCOPE)
endfunction()

function(_zv_register_display_test name label)
  _zv_display_test_properties(properties)
  _zv_register_tests(${name} ${label} "" ${properties})
endfunction()

# zv_add_gtk_test(<name> LABEL <label> SOURCES ... [LIBS ...])
# As zv_add_test, run through tests/xvfb-run-test.
function(zv_add_gtk_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  _zv_reuse_test_framework_header(${name})
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/xvfb-run-test)
  _zv_register_display_test(${name} ${ARG_LABEL})
endfunction()

# zv_add_wayland_run(<gtk test> LABEL <label> FILTER <gtest filter>)
# The suite's cases that the filter names, run again on a Wayland display
# (tests/weston-run-test: a headless compositor of its own, where GTK draws
# each window's title bar and shadow itself) as the CTest test
# <gtk test>_wayland. They take turns with the X suites.
# Only a build without a sanitizer registers it: the run takes the X run's
# cases through the same code of ours (none of it asks which display it
# draws on), so a sanitizer would see there what it sees in the X run,
# while what does differ, GTK's drawing and the pictures, is checked here.
function(zv_add_wayland_run name)
  cmake_parse_arguments(ARG "" "LABEL;FILTER" "" ${ARGN})
  if(ZV_SANITIZE)
    return()
  endif()
  add_test(NAME ${name}_wayland
    COMMAND ${CMAKE_SOURCE_DIR}/tests/weston-run-test $<TARGET_FILE:${name}> --gtest_filter=${ARG_FILTER})
  _zv_display_test_properties(properties)
  set_tests_properties(${name}_wayland PROPERTIES LABELS ${ARG_LABEL} ${properties})
endfunction()
