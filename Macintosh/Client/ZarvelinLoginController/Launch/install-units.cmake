# Run at install time (cmake --install, cpack): writes the systemd user
# units for the prefix being installed to, and makes the trigger's folder
# and the trigger file, which the backends (root or the CUPS user lp) touch.
# Inputs: ZV_UNIT_SOURCE_DIR, ZV_UNIT_OUTPUT_DIR (absolute, DESTDIR
# included), ZV_INSTALL_ROOT (the prefix: the file system root, or a scratch
# folder for a trial install), ZV_PRODUCT_ROOT (the root the programs are
# built for), ZV_LOGINCTRL_PROGRAM (its path below the prefix),
# ZV_TRIGGER_FOLDER (DESTDIR included), ZV_TRIGGER_FROM_POSTINST (true: the
# folder only; a package's postinst makes the trigger).
string(REGEX REPLACE "/+$" "" prefix "${ZV_INSTALL_ROOT}")
set(ZV_LAUNCH_TRIGGER "${prefix}${ZV_PRODUCT_ROOT}/Library/Application Support/Zarvelin/login/zv_launch_loginctrl.txt")
set(ZV_LOGINCTRL_PROGRAM "${prefix}${ZV_LOGINCTRL_PROGRAM}")
# The programs find their product tree by themselves; a trial install in a
# scratch folder moves it, and tells the controller so.
set(ZV_UNIT_ENVIRONMENT "\"ZV_APPKIT_BACKEND=gtk\"")
if(NOT prefix STREQUAL "")
  set(ZV_UNIT_ENVIRONMENT "\"ZV_ROOT=${prefix}${ZV_PRODUCT_ROOT}\" ${ZV_UNIT_ENVIRONMENT}")
endif()
foreach(unit zarvelin-login-controller.path zarvelin-login-controller.service)
  configure_file("${ZV_UNIT_SOURCE_DIR}/${unit}.in" "${ZV_UNIT_OUTPUT_DIR}/${unit}" @ONLY)
endforeach()
# The backends run as root or as the CUPS user lp: the folder and the
# trigger are lp's group's to write, and nobody else's, so that no user can
# fire every user's path unit. A trigger a backend makes again takes the
# folder's group (set-group-ID). (The Debian package's postinst sets the
# group, as its archive holds root's files only, and makes the trigger.)
file(MAKE_DIRECTORY "${ZV_TRIGGER_FOLDER}")
execute_process(COMMAND chmod 2775 "${ZV_TRIGGER_FOLDER}" COMMAND_ERROR_IS_FATAL ANY)
if(ZV_TRIGGER_FROM_POSTINST)
  return()
endif()
# Made when missing only: touching it fires the path unit of every user.
if(NOT EXISTS "${ZV_TRIGGER_FOLDER}/zv_launch_loginctrl.txt")
  file(TOUCH "${ZV_TRIGGER_FOLDER}/zv_launch_loginctrl.txt")
endif()
execute_process(COMMAND chmod 0664 "${ZV_TRIGGER_FOLDER}/zv_launch_loginctrl.txt" COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(uid STREQUAL "0")
  execute_process(COMMAND chgrp lp "${ZV_TRIGGER_FOLDER}" "${ZV_TRIGGER_FOLDER}/zv_launch_loginctrl.txt"
                  RESULT_VARIABLE failed)
  if(failed)
    message(WARNING "The CUPS group lp cannot own ${ZV_TRIGGER_FOLDER}: the backends may not start the controller.")
  endif()
endif()
