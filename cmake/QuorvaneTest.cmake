# SPDX-License-Identifier: GPL-3.0-or-later
# Every test runs headless, in a known locale and without the user's desktop session, so a plain
# `ctest` gives the same result on a bare machine and on a developer's desktop.
set(QUORVANE_TEST_ENV
    "QT_QPA_PLATFORM=offscreen"
    "LANG=C.UTF-8" "LC_ALL=C.UTF-8" "LANGUAGE="
    # No session bus: Qt's accessibility bridge and libdbus's X11 autolaunch stay out of the tests.
    "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvane-test-bus"
    "NO_AT_BRIDGE=1"
    # Lists a developer downloaded and Qt settings of theirs never reach a test.
    "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-home/data" "XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/config"
    "QUORVANE_RANK_DATA_HOST=127.0.0.1:9")
# Settings a developer's desktop may carry that change how Qt looks or behaves. Qt connects to an
# accessibility bus named in AT_SPI_BUS_ADDRESS directly, without the session bus; the desktop names
# pick a platform theme (GTK's reads settings over the bus).
set(QUORVANE_TEST_ENV_UNSET
    "AT_SPI_BUS_ADDRESS=unset:" "DBUS_SYSTEM_BUS_ADDRESS=unset:"
    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=unset:" "QT_ACCESSIBILITY=unset:" "QT_QPA_PLATFORMTHEME=unset:"
    "QT_STYLE_OVERRIDE=unset:" "QT_SCALE_FACTOR=unset:" "QT_SCREEN_SCALE_FACTORS=unset:"
    "QT_ENABLE_HIGHDPI_SCALING=unset:" "QT_SCALE_FACTOR_ROUNDING_POLICY=unset:" "QT_USE_PHYSICAL_DPI=unset:"
    "QT_FONT_DPI=unset:" "QT_IM_MODULE=unset:" "QT_PLUGIN_PATH=unset:" "QT_QPA_PLATFORM_PLUGIN_PATH=unset:"
    "QT_FATAL_WARNINGS=unset:" "QT_LOGGING_RULES=unset:" "QT_MESSAGE_PATTERN=unset:"
    "XDG_CURRENT_DESKTOP=unset:" "XDG_SESSION_DESKTOP=unset:" "DESKTOP_SESSION=unset:"
    "KDE_FULL_SESSION=unset:" "GNOME_DESKTOP_SESSION_ID=unset:" "GTK_MODULES=unset:"
    "XMODIFIERS=unset:" "WAYLAND_DISPLAY=unset:" "DISPLAY=unset:" "XAUTHORITY=unset:"
    # A developer's proxy would carry the downloads from the loopback mirrors elsewhere.
    "http_proxy=unset:" "HTTP_PROXY=unset:" "https_proxy=unset:" "HTTPS_PROXY=unset:" "all_proxy=unset:"
    "ALL_PROXY=unset:" "no_proxy=unset:" "NO_PROXY=unset:")
set(QUORVANE_TEST_DATA ${PROJECT_SOURCE_DIR}/tests/data)

# quorvane_add_test(<name> [TARGET <executable>] [SOURCES <file>...] [LIBS <lib>...]
#                   [COMMAND <command>...] [LABELS <label>...] [ENVIRONMENT <VAR=value>...]
#                   [DEFINITIONS <define>...] [TIMEOUT <seconds>] [KEYS])
# Builds the test program from SOURCES (unless it is an existing TARGET or a COMMAND is given) and
# registers it with the common environment, its labels and the test-data folder. A KEYS test presses
# keys: it is registered a second time as <name>_x11keys, run with X11's key bindings (the program
# calls keybindings::applyFromEnvironment() from tests/support/keybindings.h).
function(quorvane_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "KEYS" "TARGET;TIMEOUT" "SOURCES;LIBS;COMMAND;LABELS;ENVIRONMENT;DEFINITIONS")
    if(NOT arg_TARGET)
        set(arg_TARGET tst_${name})
    endif()
    if(arg_SOURCES)
        add_executable(${arg_TARGET} ${arg_SOURCES})
        target_include_directories(${arg_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
        target_link_libraries(${arg_TARGET} PRIVATE ${arg_LIBS} Qt6::Test)
        target_compile_definitions(${arg_TARGET} PRIVATE
            QUORVANE_TEST_DATA="${QUORVANE_TEST_DATA}" ${arg_DEFINITIONS})
    endif()
    if(NOT arg_COMMAND)
        set(arg_COMMAND ${arg_TARGET})
    endif()
    set(bindings default)
    if(arg_KEYS)
        list(APPEND bindings x11)
        if(arg_SOURCES)
            target_link_libraries(${arg_TARGET} PRIVATE Qt6::GuiPrivate)
        endif()
    endif()
    foreach(keys IN LISTS bindings)
        set(test ${name})
        if(NOT keys STREQUAL "default")
            set(test ${name}_${keys}keys)
        endif()
        add_test(NAME ${test} COMMAND ${arg_COMMAND})
        set_tests_properties(${test} PROPERTIES
            ENVIRONMENT "${QUORVANE_TEST_ENV};${arg_ENVIRONMENT};QUORVANE_TEST_KEY_BINDINGS=${keys}"
            ENVIRONMENT_MODIFICATION "${QUORVANE_TEST_ENV_UNSET}")
        if(arg_LABELS)
            set_tests_properties(${test} PROPERTIES LABELS "${arg_LABELS}")
        endif()
        if(arg_TIMEOUT)
            set_tests_properties(${test} PROPERTIES TIMEOUT ${arg_TIMEOUT})
        endif()
    endforeach()
endfunction()

# A test that needs a tool the machine lacks is registered anyway and reports itself skipped.
# quorvane_skip_test(<name> <why>)
function(quorvane_skip_test name why)
    add_test(NAME ${name} COMMAND sh -c "echo 'SKIPPED: ${why}'; exit 77")
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()
