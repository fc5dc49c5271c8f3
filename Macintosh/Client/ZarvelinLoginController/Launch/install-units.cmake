# Run at install time (cmake --install): writes the systemd user units for
# the prefix being installed to, which is also the product root the
# controller and the backends use (ZV_ROOT), and makes the trigger's folder,
# where the backends (root or the CUPS user lp) create the trigger file.
# Inputs: ZV_UNIT_SOURCE_DIR, ZV_UNIT_OUTPUT_DIR (absolute, DESTDIR
# included), ZV_INSTALL_ROOT (the prefix), ZV_TRIGGER_FOLDER (DESTDIR included).
string(REGEX REPLACE "/+$" "" ZV_ROOT "${ZV_INSTALL_ROOT}")
set(ZV_LAUNCH_TRIGGER "${ZV_ROOT}/Library/Application Support/Zarvelin/login/zv_launch_loginctrl.txt")
set(ZV_LOGINCTRL_PROGRAM "${ZV_ROOT}/Library/Application Support/Zarvelin/LoginController/ZarvelinLoginController")
if(ZV_ROOT STREQUAL "")
  set(ZV_ROOT "/")
endif()
foreach(unit zarvelin-login-controller.path zarvelin-login-controller.service)
  configure_file("${ZV_UNIT_SOURCE_DIR}/${unit}.in" "${ZV_UNIT_OUTPUT_DIR}/${unit}" @ONLY)
endforeach()
file(MAKE_DIRECTORY "${ZV_TRIGGER_FOLDER}")
# The backends run as root or as the CUPS user lp: the folder is lp's group's
# to write in, and nobody else's.
file(CHMOD "${ZV_TRIGGER_FOLDER}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  execute_process(COMMAND chgrp lp "${ZV_TRIGGER_FOLDER}" RESULT_VARIABLE failed)
  if(failed)
    message(WARNING "The CUPS group lp cannot own ${ZV_TRIGGER_FOLDER}: the backends may not start the controller.")
  endif()
endif()
