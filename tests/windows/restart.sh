#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows launcher under Wine keeps the rank service's port when the service dies: the service
# is killed while the window is open, a look-up made at that moment waits and is answered by the
# service the launcher starts again on the same port, and the window ranks a bundled domain again.
#   tests/windows/restart.sh [ZIP [SCREENSHOT.png]]
# (the zip: dist/quorvane-windows-x64.zip, or $QUORVANE_WINDOWS_ZIP)
set -uo pipefail
default_zip=${QUORVANE_WINDOWS_ZIP:-$(dirname "$0")/../../dist/quorvane-windows-x64.zip}
zip=$(realpath "${1:-$default_zip}")
shot=${2:-}
[ -n "$shot" ] && shot=$(realpath -m "$shot")
work=$(mktemp -d /tmp/quorvane-wine-restart.XXXXXX)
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
    # The Wine processes of this prefix alone whose program is $1 (Wine names them by their Windows
    # path; the brackets keep this script from matching itself).
    ours() {
        for pid in $(pgrep -f "[\\\\]$1"); do
            tr "\0" "\n" <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && echo "$pid"
        done
    }
    # Empties the results (清空; what is left then goes to $work/cleared), looks up what the domain
    # list holds (开始) and copies the results out into $work/results.
    copy_results() {
        # Emptied first: copying an empty list leaves the clipboard as it was.
        xclip -selection clipboard -i /dev/null
        xdotool mousemove --window "$window" 460 250 click 1 key ctrl+a ctrl+c
        sleep 0.3
        xclip -o -selection clipboard >"$1" 2>/dev/null
    }
    look_up() {
        xdotool mousemove --window "$window" 491 60 click 1
        sleep 0.5
        copy_results "$work/cleared"
        xdotool mousemove --window "$window" 388 60 click 1
        for _ in $(seq 60); do
            sleep 0.5
            copy_results "$work/results"
            grep -q "^miit\.gov\.cn" "$work/results" && break
        done
    }
    openbox >/dev/null 2>&1 &
    "$wine" wineboot -i >/dev/null 2>&1
    wineserver -w
    cd "$program"
    "$wine" ./quorvane-launch.exe >"$work/launch.log" 2>&1 &
    launcher=$!
    window=$(timeout 120 xdotool search --sync --name "^Quorvane") || { echo "no window"; exit 1; }
    for _ in $(seq 120); do
        grep -q "rank service on 127.0.0.1:" "$work/launch.log" && break
        sleep 0.5
    done
    address=$(grep -o "rank service on 127.0.0.1:[0-9]*" "$work/launch.log" | head -n1 | sed "s/rank service on //")
    echo "$address" >"$work/address"
    sleep 2
    xdotool mousemove --window "$window" 60 200 click 1 type --delay 30 "miit.gov.cn"
    look_up
    cp "$work/results" "$work/before"

    first=$(ours "quorvane-rankd( |\$)" | head -n1)
    echo "$first" >"$work/first"
    kill -9 "$first"
    # Asked at once: it waits in the socket the launcher holds, for the next service.
    start=$(date +%s%N)
    timeout 60 bash -c "
        exec 3<>/dev/tcp/\${1%:*}/\${1##*:}
        printf \"GET /data?cli=10&dat=snba&url=miit.gov.cn HTTP/1.0\r\n\r\n\" >&3
        cat <&3" query "$address" >"$work/waited" 2>&1
    echo $(( ($(date +%s%N) - start) / 1000000 )) >"$work/waited-ms"
    for _ in $(seq 120); do
        second=$(ours "quorvane-rankd( |\$)" | grep -vx "$first" | head -n1)
        [ -n "$second" ] && break
        sleep 0.5
    done
    echo "$second" >"$work/second"

    look_up
    [ -n "$shot" ] && import -window root "$shot"
    # 退出, the exit button.
    xdotool mousemove --window "$window" 650 435 click 1
    for _ in $(seq 60); do kill -0 $launcher 2>/dev/null || break; sleep 0.5; done
    wait $launcher
    echo $? >"$work/exitcode"
    sleep 2
    ours "quorvane" >"$work/left"
' restart "$work" "$program" "$wine" "$shot" >"$work/session.log" 2>&1

failures=0
pass() { echo "PASS $*"; }
fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}
address=$(cat "$work/address" 2>/dev/null)
details() { cat "$work/session.log" "$work/launch.log" 2>/dev/null; }

if grep -qE '^miit\.gov\.cn +世界排名:[0-9]+ +中国排名:[0-9]+' "$work/before" 2>/dev/null; then
    pass "ranked line before the restart: $(tr -d '\r' <"$work/before")"
else
    fail "no ranked line before the restart: $(cat "$work/before" 2>/dev/null; details)"
fi
if [ -s "$work/first" ] && [ -s "$work/second" ] && [ "$(cat "$work/first")" != "$(cat "$work/second")" ]; then
    pass "the killed service was started again"
else
    fail "the service was not started again: $(details)"
fi
if grep -q "the rank service ended (exit code [0-9]*); starting it again on $address" "$work/launch.log" &&
    [ "$(grep -c "rank service on " "$work/launch.log")" -eq 1 ]; then
    pass "started again on the same address, $address"
else
    fail "not started again on $address: $(details)"
fi
if grep -q '<COUNTRY CODE="CN" NAME="China" RANK="1"/>' "$work/waited" 2>/dev/null; then
    pass "a look-up made as the service was killed was answered by the next one, after $(cat "$work/waited-ms") ms"
else
    fail "a look-up made as the service was killed got: $(cat "$work/waited" 2>/dev/null)"
fi
if grep -qE '^miit\.gov\.cn +世界排名:[0-9]+ +中国排名:[0-9]+' "$work/results" 2>/dev/null &&
    ! grep -q "miit" "$work/cleared"; then
    pass "the window ranks again after the restart: $(tr -d '\r' <"$work/results")"
else
    fail "no ranked line after the restart: $(cat "$work/results" 2>/dev/null; details)"
fi
if [ "$(cat "$work/exitcode" 2>/dev/null)" = 0 ]; then
    pass "退出 ends the launcher with code 0"
else
    fail "the launcher ended with code $(cat "$work/exitcode" 2>/dev/null): $(details)"
fi
if [ -s "$work/left" ]; then
    fail "left running: $(xargs -r ps -o args= -p <"$work/left")"
else
    pass "nothing left running"
fi
[ -n "$shot" ] && [ -s "$shot" ] && echo "screenshot: $shot"
exit $((failures > 0))
