# zv_bundle_resources(<program> FOLDERS <folder>...)
# A program's bundle resources (its "<language>.lproj" folders with their
# string tables, and its images): the content of each folder is copied into
# "Resources" beside the built program, where the main bundle looks, on
# every build.
include_guard(GLOBAL)

function(zv_bundle_resources program)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  set(copies)
  foreach(folder ${ARG_FOLDERS})
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy_directory ${folder} $<TARGET_FILE_DIR:${program}>/Resources)
  endforeach()
  add_custom_target(${program}_resources ${copies} VERBATIM)
  add_dependencies(${program} ${program}_resources)
endfunction()
