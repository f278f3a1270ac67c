#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows build under Wine, as a user meets it: the launcher from the unpacked zip starts the rank
# service and the window; a bundled domain typed into the list and 开始 give its ranked line, taken out
# with select all and copy; 退出 ends the launcher with code 0 and leaves nothing running.
#   tests/windows/smoke.sh [ZIP [SCREENSHOT.png]]
# (the zip: dist/quorvane-windows-x64.zip, or $QUORVANE_WINDOWS_ZIP)
set -uo pipefail
default_zip=${QUORVANE_WINDOWS_ZIP:-$(dirname "$0")/../../dist/quorvane-windows-x64.zip}
zip=$(realpath "${1:-$default_zip}")
shot=${2:-}
[ -n "$shot" ] && shot=$(realpath -m "$shot")
work=$(mktemp -d /tmp/quorvane-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvane-test-bus
unset DISPLAY WAYLAND_DISPLAY
# Debian keeps wineserver out of PATH.
export PATH=/usr/lib/wine:$PATH
wine=$(command -v wine64)
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

unzip -q "$zip" -d "$work" || { echo "FAIL cannot unpack $zip"; exit 1; }
program=$(dirname "$(find "$work" -name quorvane-launch.exe | head -n1)")
[ -d "$program" ] || { echo "FAIL no quorvane-launch.exe in $zip"; exit 1; }

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    work=$1 program=$2 wine=$3 shot=$4
    openbox >/dev/null 2>&1 &
    "$wine" wineboot -i >/dev/null 2>&1
    wineserver -w
    cd "$program"
    "$wine" ./quorvane-launch.exe >"$work/launch.log" 2>&1 &
    launcher=$!
    window=$(timeout 120 xdotool search --sync --name "^Quorvane") || { echo "no window"; exit 1; }
    sleep 2
    xdotool mousemove --window "$window" 60 200 click 1 type --delay 30 "miit.gov.cn"
    xdotool mousemove --window "$window" 388 60 click 1
    for _ in $(seq 60); do
        sleep 0.5
        xdotool mousemove --window "$window" 460 250 click 1 key ctrl+a ctrl+c
        sleep 0.3
        xclip -o -selection clipboard >"$work/results" 2>/dev/null
        grep -q "miit.gov.cn" "$work/results" && break
    done
    [ -n "$shot" ] && import -window root "$shot"
    # 退出, the exit button.
    xdotool mousemove --window "$window" 650 435 click 1
    for _ in $(seq 60); do kill -0 $launcher 2>/dev/null || break; sleep 0.5; done
    wait $launcher
    echo $? >"$work/exitcode"
    sleep 2
    # Only the programs of this prefix; Wine shows the children by the names the launcher gave.
    for pid in $(pgrep -f -i quorvane); do
        { tr "\0" "\n" <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        { tr "\0" "\n" <"/proc/$pid/cmdline"; } 2>/dev/null | head -n1
    done | grep -iE "quorvane(-launch|-rankd)?(\.exe)?$" >"$work/left"
' smoke "$work" "$program" "$wine" "$shot" >"$work/session.log" 2>&1

failures=0
if grep -qE '^miit\.gov\.cn +世界排名:[0-9]+ +中国排名:[0-9]+' "$work/results" 2>/dev/null; then
    echo "PASS ranked line under Wine: $(tr -d '\r' <"$work/results")"
else
    echo "FAIL no ranked line under Wine: $(cat "$work/results" "$work/session.log" "$work/launch.log" 2>/dev/null)"
    failures=$((failures + 1))
fi
if [ "$(cat "$work/exitcode" 2>/dev/null)" = 0 ]; then
    echo "PASS 退出 ends the launcher with code 0"
else
    echo "FAIL the launcher ended with code $(cat "$work/exitcode" 2>/dev/null): $(cat "$work/launch.log" 2>/dev/null)"
    failures=$((failures + 1))
fi
if [ -s "$work/left" ]; then
    echo "FAIL left running: $(cat "$work/left")"
    failures=$((failures + 1))
else
    echo "PASS nothing left running"
fi
[ -n "$shot" ] && [ -s "$shot" ] && echo "screenshot: $shot"
exit $((failures > 0))
