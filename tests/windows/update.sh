#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Current rank data on Windows, under Wine, from loopback HTTPS mirrors with a certificate authority
# of the test's own, named with cacert in the service's settings (%LOCALAPPDATA%\Quorvane\rankd.conf,
# read by the system's INI reader), downloaded with Schannel into %LOCALAPPDATA%\Quorvane\lists:
#  - the offer beside the window: 下载 fetches a set, the service reloads it (the reload event) and
#    the window's next look-up ranks a domain only the new set knows;
#  - 更新排名数据 from the Start menu while the window is open: its dialog shows the download's
#    progress, and the next look-up in the open window uses the newer set;
#  - 取消 in the middle of a download stops the updater (the stop event), which leaves no partial
#    folder behind, and the set in use stays.
#   tests/windows/update.sh         (the installer: dist/quorvane-setup-x64.exe, or
#                                    $QUORVANE_WINDOWS_INSTALLER; the Linux build's test_mirror)
source "$(dirname "$0")/lib/session.bash"

start_display
start_wine
install_silently || fail "the silent install ended with code $?"
make_certificate || { fail "openssl could not make a certificate: $(cat "$work/openssl.log")"; finish; }
data="$(user_folder LocalAppData)/Quorvane"
# The offer comes, as on a first start.
rm -f "$(user_folder AppData)/quorvane/launcher.ini"

make_lists "$work/mirror-a" first-new.example
start_mirror first "$work/mirror-a" || finish
use_mirror "$mirror_url"

ranked() { # DOMAIN: the result line ranks it
    printf '%s\n' "$results" | grep -qE "^$1 +世界排名:1 +中国排名:1\$"
}
serving_lines() { grep -c '^quorvane-rankd: serving' "$work/launch.log"; }

start_shortcut Quorvane "$work/launch.log" || finish
launcher=$started
open_window || finish
main_window=$window
type_list first-new.example && look_up 1
if ranked first-new.example; then fail "first-new.example ranked before any download: $results"; fi

# The offer beside the window.
if wait_until 60 find_window '^更新排名数据$' >/dev/null; then
    offer=$(find_window '^更新排名数据$')
    shot offer
    dialog_key "$offer" Return
    if wait_until 120 eval '[ "$(serving_lines)" -ge 2 ]'; then
        pass "the offer's 下载 fetched the set over HTTPS and the service reloaded it"
    else
        fail "no reload after the offer's 下载"
    fi
    shot offer-done
    if [ -f "$data/lists/info.txt" ]; then pass "the set is in %LOCALAPPDATA%\\Quorvane\\lists"; else fail "no set in $data/lists: $(ls -R "$data" 2>&1 | head)"; fi
    use_window "$main_window"
    look_up 1
    if ranked first-new.example; then pass "the open window's next look-up uses it: $results"; else fail "the open window's look-up after the offer's download: $results"; fi
    dialog_key "$offer" Escape
else
    fail "no offer beside the window with only the bundled lists"
fi

# 更新排名数据 from the Start menu, the window still open: a newer set, sent slowly enough to watch.
stop_mirror first
make_lists "$work/mirror-b" second-new.example 40000
start_mirror second "$work/mirror-b" --pace 16384 || finish
use_mirror "$mirror_url"
start_shortcut 更新排名数据 "$work/update-data.log" || finish
updater=$started
if wait_until 60 eval '[ "$(find_window "^更新排名数据\$")" != "${offer:-}" ] && [ -n "$(find_window "^更新排名数据\$")" ]'; then
    dialog=$(find_window '^更新排名数据$')
    eval "$(xdotool getwindowgeometry --shell "$dialog")"
    before=$HEIGHT
    shot update-data
    dialog_key "$dialog" Return
    if wait_until 60 grep -q 'asked for /tranco/top-1m.csv.zip' "$work/second.log"; then
        # The world list takes about a second and a half at this pace.
        eval "$(xdotool getwindowgeometry --shell "$dialog")"
        shot update-progress
        if [ "$HEIGHT" -gt "$before" ]; then pass "the dialog shows the download's progress"; else fail "the dialog did not grow a progress bar and status while downloading (height $before, then $HEIGHT)"; fi
    else
        fail "the 更新排名数据 dialog's 下载 asked the mirror for nothing"
    fi
    if wait_until 120 grep -q '^quorvane-rankd: downloaded the lists' "$work/update-data.log"; then
        pass "更新排名数据 downloaded the newer set"
    else
        fail "更新排名数据 did not download the newer set"
    fi
    shot update-done
    use_window "$main_window"
    type_list second-new.example
    if wait_until 60 eval 'look_up 1 >/dev/null && ranked second-new.example'; then
        pass "the open window's next look-up uses the set 更新排名数据 fetched: $results"
    else
        fail "the open window still answers from the earlier set after 更新排名数据: $results"
    fi
    dialog_key "$dialog" Escape
    wait_until 30 eval '! kill -0 "$updater" 2>/dev/null' || fail "the 更新排名数据 launcher did not end with its dialog"
else
    fail "no dialog from the 更新排名数据 shortcut"
fi

# 取消 during a download: nothing half-made is left, and the set in use stays.
stop_mirror second
make_lists "$work/mirror-c" third-new.example 400000
start_mirror third "$work/mirror-c" --pace 4096 || finish
use_mirror "$mirror_url"
start_shortcut 更新排名数据 "$work/cancel.log" || finish
canceller=$started
if wait_until 60 eval '[ -n "$(find_window "^更新排名数据\$")" ]'; then
    dialog=$(find_window '^更新排名数据$')
    dialog_key "$dialog" Return
    if wait_until 60 grep -q 'asked for /tranco/top-1m.csv.zip' "$work/third.log" &&
        wait_until 60 eval 'ls -d "$data"/lists.new-* >/dev/null 2>&1'; then
        # Closing the dialog cancels the download, as 取消 does.
        dialog_key "$dialog" Escape
        if wait_until 60 eval '! kill -0 "$canceller" 2>/dev/null'; then
            if grep -q 'update stopped; the previous lists stay in use' "$work/cancel.log"; then
                pass "取消 stops the updater as asked (its stop event), not by killing it"
            else
                fail "the updater did not stop as asked when its download was cancelled"
            fi
            left=$(ls -d "$data"/lists.new-* 2>/dev/null)
            if [ -z "$left" ]; then pass "a cancelled download leaves no partial folder"; else fail "a cancelled download left $left"; fi
            if grep -q 'second-new.example' <(unzip -p "$data/lists/world.zip" 2>/dev/null); then
                pass "after 取消 the set in use stays"
            else
                fail "after 取消 the set in use is gone: $(ls "$data/lists" 2>&1)"
            fi
        else
            fail "the dialog's launcher did not end after its download was cancelled"
        fi
    else
        fail "the third download did not start"
    fi
else
    fail "no dialog from the 更新排名数据 shortcut the second time"
fi

use_window "$main_window"
press_exit "$launcher"
[ "$exit_code" = 0 ] || fail "the launcher ended with code $exit_code"
wait_until 30 nothing_running || fail "left running: $(running_programs | tr '\n' ' ')"
finish
