# The distribution's hardening for every program of the tree (the flags
# Debian's hardening=+all gives its packages, with stack-clash and control-
# flow protection): a stack protector, checked string and memory functions,
# position-independent programs and relocations made read-only at start.
# zvpmon runs as root and reads what users send it; the tests run the code
# built this way. The checked functions need optimisation and clash with
# the sanitizers' own checks, so unoptimised and sanitizer builds leave
# them out.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection -Wformat
                    -Werror=format-security)
if(NOT ZV_SANITIZE)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
