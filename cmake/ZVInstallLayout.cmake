# Where the product lands. The install prefix is the file system root (a
# scratch folder for a trial install): every destination below is relative
# to it, so one install places the backends where cupsd looks for them and
# the product tree where the programs look for it.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "Install prefix: the file system root" FORCE)
endif()

# The product tree ("/Library/Application Support/...") lies under this
# folder; the programs are built to find it there without ZV_ROOT. Empty: the
# paths as the product names them.
set(ZV_PRODUCT_ROOT "" CACHE STRING "Folder the product tree lies under (empty: the file system root)")
# The Debian package places the product tree as Debian expects state (the
# packaged programs are built for this root; packaging/CMakeLists.txt).
set(ZV_PACKAGE_PRODUCT_ROOT "/var/lib/zarvelin" CACHE STRING "Folder the Debian package places the product tree under")
# cupsd runs the backends from its ServerBin; the backends take this folder
# as their load path.
set(ZV_CUPS_BACKEND_DIR "/usr/lib/cups/backend" CACHE PATH "The CUPS backend folder of the system")

string(REGEX REPLACE "/+$" "" ZV_PRODUCT_ROOT "${ZV_PRODUCT_ROOT}")
string(REGEX REPLACE "/+$" "" ZV_PACKAGE_PRODUCT_ROOT "${ZV_PACKAGE_PRODUCT_ROOT}")

# cpack installs what the build made; it does not build everything first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
