# SPDX-License-Identifier: GPL-3.0-or-later
# Optimised builds (the release, the Debian package and the Windows build) are hardened: the service
# parses downloaded archives and listens on a port, the window reads files a user was sent. On Linux
# these are the flags `DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags` gives, plus Intel CET;
# on Windows MinGW's equivalents. Debug builds (the sanitizer and fuzz presets) are left alone:
# _FORTIFY_SOURCE needs optimisation, and the sanitizers bring checks of their own.
include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(optimised "$<NOT:$<CONFIG:Debug>>")
if(WIN32)
    add_compile_options("$<${optimised}:-fstack-protector-strong>")
    add_link_options("$<${optimised}:-fstack-protector-strong>"
                     "$<${optimised}:LINKER:--dynamicbase>" "$<${optimised}:LINKER:--nxcompat>"
                     "$<${optimised}:LINKER:--high-entropy-va>")
else()
    add_compile_options("$<${optimised}:-fstack-protector-strong>" "$<${optimised}:-fstack-clash-protection>"
                        "$<${optimised}:-fcf-protection>"
                        "$<${optimised}:-Wformat>" "$<${optimised}:-Werror=format-security>"
                        "$<${optimised}:-Wdate-time>")
    add_compile_definitions("$<${optimised}:_FORTIFY_SOURCE=2>")
    add_link_options("$<${optimised}:LINKER:-z,relro>" "$<${optimised}:LINKER:-z,now>")
    # Every object of ours carries the CET note, but Debian 12's start files (crti.o, Scrt1.o) do
    # not, and the linker would drop the note for the whole program; it is set for the program.
    add_link_options("$<${optimised}:LINKER:-z,ibt>" "$<${optimised}:LINKER:-z,shstk>")
endif()
unset(optimised)
