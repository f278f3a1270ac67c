#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Windows launcher under Wine keeps the rank service's port when the service dies: the service
# is killed while the window is open, a look-up made at that moment waits and is answered by the
# service the launcher starts again on the same port, and the window ranks a bundled domain again.
#   tests/windows/restart.sh [ZIP [SCREENSHOT.png]]
# (the zip: dist/quorvane-windows-x64.zip, or $QUORVANE_WINDOWS_ZIP)
source "$(dirname "$0")/lib/session.bash"
zip_arguments "$@"

unpack_zip quorvane-launch.exe || finish
start_display
start_wine

ranked() { printf '%s\n' "$results" | grep -qE '^miit\.gov\.cn +世界排名:[0-9]+ +中国排名:[0-9]+'; }

start_program "$work/launch.log" "$programs/quorvane-launch.exe"
launcher=$started
open_window || finish
if ! wait_until 120 grep -q 'rank service on 127.0.0.1:' "$work/launch.log"; then
    fail "the launcher names no rank service address"
    finish
fi
address=$(grep -o 'rank service on 127.0.0.1:[0-9]*' "$work/launch.log" | head -n1 | sed 's/rank service on //')
if type_list miit.gov.cn && look_up 1 && ranked; then
    pass "ranked line before the restart: $results"
else
    fail "no ranked line before the restart: ${results:-}"
fi

first=$(program_pids quorvane-rankd.exe | head -n1)
if [ -n "$first" ]; then kill -9 "$first"; else fail "no quorvane-rankd.exe running to kill"; fi
# Asked at once: it waits in the socket the launcher holds, for the next service. How long it
# waited is shown, not checked.
asked=$(date +%s%N)
timeout 60 bash -c '
    exec 3<>"/dev/tcp/${1%:*}/${1##*:}"
    printf "GET /data?cli=10&dat=snba&url=miit.gov.cn HTTP/1.0\r\n\r\n" >&3
    cat <&3' query "$address" >"$work/waited" 2>&1
waited_ms=$((($(date +%s%N) - asked) / 1000000))
next_service() { program_pids quorvane-rankd.exe | grep -vx "$first" | head -n1; }
wait_until 60 eval '[ -n "$(next_service)" ]'
second=$(next_service)

if [ -n "$first" ] && [ -n "$second" ]; then
    pass "the killed service was started again"
else
    fail "the service was not started again"
fi
if grep -q "the rank service ended (exit code [0-9]*); starting it again on $address" "$work/launch.log" &&
    [ "$(grep -c 'rank service on ' "$work/launch.log")" -eq 1 ]; then
    pass "started again on the same address, $address"
else
    fail "not started again on $address"
fi
if grep -q '<COUNTRY CODE="CN" NAME="China" RANK="1"/>' "$work/waited"; then
    pass "a look-up made as the service was killed was answered by the next one, after $waited_ms ms"
else
    fail "a look-up made as the service was killed got: $(cat "$work/waited")"
fi

# 清空 first, so that the ranked line is the new service's answer, not the one from before.
click_at $clear_at
wait_until 30 eval '! box_text $results_at | grep -q miit'
cleared=$(box_text $results_at)
if ! grep -q miit <<<"$cleared" && look_up 1 && ranked; then
    pass "the window ranks again after the restart: $results"
else
    fail "no ranked line after the restart: ${results:-} (after 清空: $cleared)"
fi
asked_shot window

exit_ends_with_0 "$launcher"
nothing_left_running
finish
