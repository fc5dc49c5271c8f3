# zv_install_product(COMPONENTS_PREFIX <p> ROOT <product root>
#                    PROGRAMS <zvpmon> <zvtrans> <controller> <utility> <enrolment tool> <setup helper>
#                    [EXCLUDE_FROM_ALL] [TRIGGER_FROM_POSTINST] [KEYS_FROM_POSTINST])
# Install rules for every program and file of the product, relative to the
# install prefix (the file system root). The programs must be built for ROOT.
# Components: <p>backends, <p>loginctrl, <p>printerutility, <p>secclientconfig
# and <p>product (the product tree). TRIGGER_FROM_POSTINST leaves the login
# controller's launch trigger out of the files: a package's postinst makes it
# once, as dpkg would otherwise put a new one in its place at each upgrade,
# which fires every session's path unit. KEYS_FROM_POSTINST puts the keys
# files in "usr/share/zarvelin/keys" instead of the product tree: a
# package's postinst copies each into the tree once, so that an upgrade
# keeps the site's keys (a conffile must lie in /etc, where the programs
# do not look).
# _zv_install_resources_link(<application folder> <component>): the link
# "usr/lib/zarvelin/<folder>/Resources" to "usr/share/zarvelin/<folder>/Resources".
function(_zv_install_resources_link folder component)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/lib/zarvelin/${folder}\")
      file(CREATE_LINK ../../../share/zarvelin/${folder}/Resources
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/lib/zarvelin/${folder}/Resources\" SYMBOLIC)"
          COMPONENT ${component} ${ARGN})
endfunction()

# _zv_install_program(<target> <folder> <component> [PERMISSIONS ...] [EXCLUDE_FROM_ALL]):
# the program, stripped as Debian's packaging helper strips one when the
# install strips (`--strip`, cpack): its symbols, and the compiler's
# .comment and .note sections.
function(_zv_install_program target folder component)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL" "" "PERMISSIONS" ${ARGN})
  set(exclude)
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(permissions)
  if(ARG_PERMISSIONS)
    set(permissions PERMISSIONS ${ARG_PERMISSIONS})
  endif()
  install(TARGETS ${target} DESTINATION "${folder}" ${permissions} COMPONENT ${component} ${exclude})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component} ${exclude})
endfunction()

function(zv_install_product)
  cmake_parse_arguments(ARG "EXCLUDE_FROM_ALL;TRIGGER_FROM_POSTINST;KEYS_FROM_POSTINST" "COMPONENTS_PREFIX;ROOT"
                        "PROGRAMS" ${ARGN})
  list(GET ARG_PROGRAMS 0 zvpmon)
  list(GET ARG_PROGRAMS 1 zvtrans)
  list(GET ARG_PROGRAMS 2 controller)
  list(GET ARG_PROGRAMS 3 utility)
  list(GET ARG_PROGRAMS 4 enrolment)
  list(GET ARG_PROGRAMS 5 helper)
  set(exclude)
  if(ARG_EXCLUDE_FROM_ALL)
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  set(p ${ARG_COMPONENTS_PREFIX})
  string(REGEX REPLACE "^/+" "" root "${ARG_ROOT}")
  if(NOT root STREQUAL "")
    string(APPEND root "/")
  endif()
  set(zarvelin "${root}Library/Application Support/Zarvelin")
  string(REGEX REPLACE "^/+" "" backends "${ZV_CUPS_BACKEND_DIR}")
  set(rwx OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(rx GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(r OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

  # cupsd runs a backend as root when others may not run it (0744, as the
  # distribution's root backends): zvpmon needs root for LPR's source ports
  # 721-731, and both read the shared-engine keys, which root alone may
  # read, before they give up root.
  foreach(backend ${zvpmon} ${zvtrans})
    _zv_install_program(${backend} "${backends}" ${p}backends PERMISSIONS ${rwx} GROUP_READ WORLD_READ ${exclude})
  endforeach()

  # The applications read their string tables and images from the folder
  # "Resources" beside the program: each has a folder of its own, and the
  # resource folders are copied whole, whatever they hold at install time,
  # to /usr/share (they are the same on every architecture), a link beside
  # the program leading to them.
  set(apps "usr/lib/zarvelin")
  set(shared "usr/share/zarvelin")
  set(source "${CMAKE_SOURCE_DIR}/Macintosh/Client")
  _zv_install_program(${controller} "${apps}/LoginController" ${p}loginctrl ${exclude})
  # The tables' glossaries are for translators and the tests, not shipped.
  install(DIRECTORY "${source}/ZarvelinLoginController/Resources" DESTINATION "${shared}/LoginController" OPTIONAL
          COMPONENT ${p}loginctrl ${exclude} PATTERN "*.glossary" EXCLUDE)
  _zv_install_resources_link(LoginController ${p}loginctrl ${exclude})
  # Started again from its desktop entry, the running controller opens its
  # menu in a window: the way to it on a desktop without a status area.
  install(FILES "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/zarvelin-login-controller.desktop"
          DESTINATION usr/share/applications COMPONENT ${p}loginctrl ${exclude})
  install(CODE "execute_process(COMMAND \${CMAKE_COMMAND}
      -DZV_UNIT_SOURCE_DIR=${source}/ZarvelinLoginController/Launch
      \"-DZV_UNIT_OUTPUT_DIR=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/lib/systemd/user\"
      \"-DZV_INSTALL_ROOT=\${CMAKE_INSTALL_PREFIX}\"
      \"-DZV_PRODUCT_ROOT=${ARG_ROOT}\"
      \"-DZV_LOGINCTRL_PROGRAM=/${apps}/LoginController/$<TARGET_FILE_NAME:${controller}>\"
      \"-DZV_TRIGGER_FOLDER=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${zarvelin}/login\"
      -DZV_TRIGGER_FROM_POSTINST=${ARG_TRIGGER_FROM_POSTINST}
      -P ${source}/ZarvelinLoginController/Launch/install-units.cmake
      COMMAND_ERROR_IS_FATAL ANY)" COMPONENT ${p}loginctrl ${exclude})

  # An administrator's tool, run as its user; beside it the setup helper,
  # which it starts through pkexec for the steps that need root (the
  # policy's action names the helper's path).
  _zv_install_program(${utility} "${apps}/PrinterUtility" ${p}printerutility ${exclude})
  _zv_install_program(${helper} "${apps}/PrinterUtility" ${p}printerutility ${exclude})
  # The shared window helpers look up their alert texts in the controller's table.
  foreach(resources ZarvelinPrinterUtility/Resources ZarvelinLoginController/Resources)
    install(DIRECTORY "${source}/${resources}" DESTINATION "${shared}/PrinterUtility" OPTIONAL
            COMPONENT ${p}printerutility ${exclude} PATTERN "*.glossary" EXCLUDE)
  endforeach()
  _zv_install_resources_link(PrinterUtility ${p}printerutility ${exclude})
  # On every user's PATH: the utility runs as the user who starts it.
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin\")
      file(CREATE_LINK ../lib/zarvelin/PrinterUtility/ZarvelinPrinterUtility
           \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/usr/bin/ZarvelinPrinterUtility\" SYMBOLIC)"
          COMPONENT ${p}printerutility ${exclude})
  set(here "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")
  install(FILES "${here}/zarvelin-printer-utility.desktop" DESTINATION usr/share/applications
          COMPONENT ${p}printerutility ${exclude})
  install(FILES "${here}/zarvelin-printer-utility.svg" DESTINATION usr/share/icons/hicolor/scalable/apps
          COMPONENT ${p}printerutility ${exclude})
  install(FILES "${here}/org.zarvelin.setup-helper.policy" DESTINATION usr/share/polkit-1/actions
          COMPONENT ${p}printerutility ${exclude})

  _zv_install_program(${enrolment} usr/sbin ${p}secclientconfig ${exclude})

  # The product tree: the generic PPD, the keys files, and the folders the
  # programs write in (the trace folder, the controller's caches, the
  # routing settings).
  install(FILES "${source}/ZarvelinPrinterUtility/Generic.ppd" DESTINATION "${zarvelin}/PrinterUtility"
          PERMISSIONS ${r} COMPONENT ${p}product ${exclude})
  # No program holds a key: the files hold the values the servers are set up
  # with until the administrator sets the site's own. Every user may read
  # the protocol keys (each user's login controller needs them); root alone
  # the shared-engine service's, which make its token. The copies postinst
  # takes them from are root's alone: they hold the shared-engine keys'
  # values.
  if(ARG_KEYS_FROM_POSTINST)
    install(FILES "${here}/ZVProtocolKeys.cfg" "${here}/ZVSharedEngineKeys.cfg" DESTINATION "${shared}/keys"
            PERMISSIONS OWNER_READ OWNER_WRITE COMPONENT ${p}product ${exclude})
  else()
    install(FILES "${here}/ZVProtocolKeys.cfg" DESTINATION "${zarvelin}" PERMISSIONS ${r} COMPONENT ${p}product
            ${exclude})
    install(FILES "${here}/ZVSharedEngineKeys.cfg" DESTINATION "${zarvelin}" PERMISSIONS OWNER_READ OWNER_WRITE
            COMPONENT ${p}product ${exclude})
  endif()
  install(DIRECTORY DESTINATION "${zarvelin}/VOK" COMPONENT ${p}product ${exclude})
  install(DIRECTORY DESTINATION "${root}Library/Application Support/Merux/Kalvenset/Logs/Zarvelin"
          COMPONENT ${p}product ${exclude})
endfunction()
