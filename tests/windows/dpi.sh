#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# At 150% (LogPixels 144 in Wine's registry): every program declares per-monitor DPI awareness
# (PerMonitorV2) in its manifest, and the window is drawn at 1.5 times its size, not stretched by
# the system, and ranks as at 100%. The screenshot (window-150.png; QUORVANE_KEEP_SHOTS=DIR keeps it) is
# for a person to see that the texts fit their boxes.
#   tests/windows/dpi.sh            (the installer: dist/quorvane-setup-x64.exe, or
#                                    $QUORVANE_WINDOWS_INSTALLER)
source "$(dirname "$0")/lib/session.bash"

start_display
start_wine 144
install_silently || fail "the silent install ended with code $?"
programs="$(user_folder LocalAppData)/Programs/Quorvane"
for program in quorvane.exe quorvane-launch.exe quorvane-rankd.exe quorvane-export.exe; do
    if strings "$programs/$program" | grep -q '<dpiAwareness[^>]*>PerMonitorV2</dpiAwareness>'; then
        pass "$program declares PerMonitorV2"
    else
        fail "$program's manifest does not declare PerMonitorV2"
    fi
done

start_shortcut Quorvane "$work/launch.log" || finish
launcher=$started
open_window || finish
eval "$(xdotool getwindowgeometry --shell "$window")"
if [ "$WIDTH" = 1044 ] && [ "$HEIGHT" = 710 ]; then
    pass "the window is 1044x710 at 150%"
else
    fail "the window is ${WIDTH}x$HEIGHT at 150%, not 1044x710"
fi
if type_list miit.gov.cn && look_up 1 && printf '%s\n' "$results" | grep -qE '^miit\.gov\.cn +世界排名:447 +中国排名:1$'; then
    pass "ranks at 150%: $results"
else
    fail "no ranked line at 150%: ${results:-}"
fi
shot window-150
press_exit "$launcher"
[ "$exit_code" = 0 ] || fail "the launcher ended with code $exit_code"
wait_until 30 nothing_running || fail "left running: $(running_programs | tr '\n' ' ')"
finish
