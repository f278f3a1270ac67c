#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where Windows differs from Linux, under Wine: the launcher's job object takes the service and the
# window with it however the launcher ends (killed included); the settings reader (the system's INI
# reader) names the file and the setting it refuses; the service's folders are the Windows user's.
#   tests/windows/platform.sh       (the installer: dist/quorvane-setup-x64.exe, or
#                                    $QUORVANE_WINDOWS_INSTALLER)
source "$(dirname "$0")/lib/session.bash"

start_display
start_wine
install_silently || fail "the silent install ended with code $?"
programs="$(user_folder LocalAppData)/Programs/Quorvane"
data="$(user_folder LocalAppData)/Quorvane"

# Killed outright (TerminateProcess, as Task Manager's End task does): the job goes with it.
start_shortcut Quorvane "$work/launch.log" || finish
open_window || finish
if [ "$(running_programs | tr '\n' ' ')" = "quorvane-launch.exe quorvane-rankd.exe quorvane.exe " ]; then
    pass "the launcher runs the service and the window"
else
    fail "running: $(running_programs | tr '\n' ' ')"
fi
run_wine taskkill /F /IM quorvane-launch.exe >"$work/taskkill.log" 2>&1
if wait_until 30 nothing_running; then
    pass "the service and the window end with a killed launcher"
else
    fail "left running after the launcher was killed: $(running_programs | tr '\n' ' ')"
fi

# The settings: read from %LOCALAPPDATA%\Quorvane\rankd.conf, under [rankd]; a value refused
# stops the service with the file and the setting named.
run_rankd() { # LOG ARGUMENT...
    local log=$1
    shift
    (cd "$programs" && run_wine ./quorvane-rankd.exe "$@") >"$log" 2>&1
}
conf_windows="$("$wine" winepath -w "$data/rankd.conf" 2>/dev/null | tr -d '\r')"
printf '[rankd]\nprefer-country = China\n' >"$data/rankd.conf"
run_rankd "$work/bad-setting.log" --listen 127.0.0.1:0
code=$?
logs+=("$work/bad-setting.log")
if [ "$code" = 2 ] && grep -qF "$conf_windows: " "$work/bad-setting.log" && grep -q 'prefer-country' "$work/bad-setting.log"; then
    pass "a refused setting stops the service, naming the file and the setting: $(tr -d '\r' <"$work/bad-setting.log")"
else
    fail "a refused setting: exit code $code"
fi
printf '[elsewhere]\ncountries = CN\n' >"$data/rankd.conf"
run_rankd "$work/bad-section.log" --listen 127.0.0.1:0
code=$?
logs+=("$work/bad-section.log")
if [ "$code" = 2 ] && grep -q '\[elsewhere\]: only the section \[rankd\] is read' "$work/bad-section.log"; then
    pass "a section other than [rankd] is refused, by name"
else
    fail "a settings file without [rankd]: exit code $code"
fi

# The downloaded lists' folder and its lock are the user's own: an update that finds nothing to
# download (a closed loopback port) leaves only the lock there, and says where it looked.
printf '[rankd]\ntranco-url = http://127.0.0.1:9/tranco.zip\ncrux-url = http://127.0.0.1:9/crux\n' >"$data/rankd.conf"
run_rankd "$work/update.log" --update
code=$?
logs+=("$work/update.log")
if [ "$code" = 1 ] && [ -f "$data/lists.lock" ] && [ -z "$(ls -d "$data"/lists.new-* 2>/dev/null)" ] &&
    grep -q 'http://127.0.0.1:9/tranco.zip' "$work/update.log"; then
    pass "a failed update leaves only its lock in %LOCALAPPDATA%\\Quorvane"
else
    fail "a failed update: exit code $code, left: $(ls "$data")"
fi
finish
