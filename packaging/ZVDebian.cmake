# The Debian package "zarvelin-client": the deb_ components of
# ZVInstallProduct.cmake, its documents and maintainer scripts.
set(ZV_PACKAGE_DOCS "usr/share/doc/${ZV_PACKAGE_NAME}")

install(FILES copyright DESTINATION "${ZV_PACKAGE_DOCS}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT deb_docs EXCLUDE_FROM_ALL)
# The warnings the package keeps, each with its reason (one names the
# trigger's folder, as the archive holds it).
string(REGEX REPLACE "^/+" "" ZV_ARCHIVED_TREE "${ZV_PACKAGE_PRODUCT_ROOT}/Library/Application Support")
configure_file(lintian-overrides ${CMAKE_CURRENT_BINARY_DIR}/debian/lintian-overrides @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/lintian-overrides DESTINATION usr/share/lintian/overrides
        RENAME ${ZV_PACKAGE_NAME} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT deb_docs EXCLUDE_FROM_ALL)
# The change log says what each version changed, newest first: a version
# named in project() without its entry there stops the configure. It and
# the manual pages carry the project's version; Debian keeps them
# compressed, without a time stamp.
file(STRINGS changelog ZV_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT ZV_CHANGELOG_TOP MATCHES "^${ZV_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog: its first entry is not for version ${PROJECT_VERSION} "
                      "(\"${ZV_CHANGELOG_TOP}\"); add one that says what this version changed")
endif()
set(ZV_PRODUCT_TREE "${ZV_PACKAGE_PRODUCT_ROOT}/Library/Application Support")
# zv_install_gzipped(<source> <folder below the root> <name>)
function(zv_install_gzipped source folder name)
  configure_file(${source} ${CMAKE_CURRENT_BINARY_DIR}/debian/${name} @ONLY)
  install(CODE "file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}\")
      execute_process(COMMAND gzip -9nc ${CMAKE_CURRENT_BINARY_DIR}/debian/${name}
        OUTPUT_FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${folder}/${name}.gz\"
        COMMAND_ERROR_IS_FATAL ANY)" COMPONENT deb_docs EXCLUDE_FROM_ALL)
endfunction()
zv_install_gzipped(changelog "${ZV_PACKAGE_DOCS}" changelog)
# Each page in the section its name ends with: the set-up utility, which
# every user starts, is a user command.
foreach(page VNT.SecClientConfig.8 ZarvelinPrinterUtility.1 zvpmon.8 zvtrans.8)
  string(REGEX MATCH "[0-9]$" section ${page})
  zv_install_gzipped(${page}.in usr/share/man/man${section} ${page})
endforeach()

# The maintainer scripts know the product tree's place; prerm and postrm
# find the queues of the backends, and the classes that hold them, alike.
file(READ queues.sh ZV_QUEUES_FUNCTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS queues.sh)
string(CONFIGURE "${ZV_QUEUES_FUNCTION}" ZV_QUEUES_FUNCTION @ONLY)
set(ZV_MAINTAINER_SCRIPTS)
foreach(script postinst prerm postrm)
  configure_file(${script}.in ${CMAKE_CURRENT_BINARY_DIR}/debian/${script} @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  list(APPEND ZV_MAINTAINER_SCRIPTS ${CMAKE_CURRENT_BINARY_DIR}/debian/${script})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${ZV_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarvelin client team <client-team@zarvelin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "print accounting and secure release for workstations")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Two CUPS backends send print jobs to the accounting and routing servers:
zvpmon through the local routing daemon (or straight to the printer),
zvtrans to a routing server that holds jobs until users release them.
A login controller in each graphical session asks users for their login,
account and billing code; a set-up utility adds print queues; an enrolment
tool registers the workstation with the security framework service.")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZV_PACKAGE_ARCHITECTURE})
set(CPACK_DEBIAN_FILE_NAME ${ZV_PACKAGE_FILE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The libraries the programs link (libcap-ng0 among them) come from
# dpkg-shlibdeps; cups runs the backends.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "cups")
# The set-up utility runs as its user and starts its setup helper through
# pkexec for the steps that need root (polkit, which every desktop has; no
# desktop comes with it). The controller's menu shows
# in a status area where the desktop has one, and in its own window
# otherwise: a host for GNOME is only suggested, as it pulls in GNOME.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "gnome-shell-extension-appindicator")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZV_MAINTAINER_SCRIPTS})
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
# The whole package is built from the files as they lie: root owns them all.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/")
set(CPACK_PACKAGING_INSTALL_PREFIX "/")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL deb_backends deb_loginctrl deb_printerutility deb_secclientconfig deb_product deb_docs)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackConfig.cmake)
include(CPack)
