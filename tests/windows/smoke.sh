#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build under Wine, as a user meets it: the launcher from the unpacked zip starts the rank
# service and the window; a bundled domain typed into the list and 开始 give its ranked line, taken out
# with select all and copy; 退出 ends the launcher with code 0 and leaves nothing running.
#   tests/windows/smoke.sh [ZIP [SCREENSHOT.png]]
# (the zip: dist/quorvane-windows-x64.zip, or $QUORVANE_WINDOWS_ZIP)
source "$(dirname "$0")/lib/session.bash"
zip_arguments "$@"

unpack_zip quorvane-launch.exe || finish
start_display
start_wine

start_program "$work/launch.log" "$programs/quorvane-launch.exe"
launcher=$started
open_window || finish
if type_list miit.gov.cn && look_up 1 &&
    printf '%s\n' "$results" | grep -qE '^miit\.gov\.cn +世界排名:[0-9]+ +中国排名:[0-9]+'; then
    pass "ranked line under Wine: $results"
else
    fail "no ranked line under Wine: ${results:-}"
fi
asked_shot window

exit_ends_with_0 "$launcher"
nothing_left_running
finish
