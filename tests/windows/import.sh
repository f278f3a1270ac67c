#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# 导入 under Wine in a Chinese locale (LANG=zh_CN.UTF-8, so the ANSI code page is 936): a GBK file
# without a byte-order mark, chosen in the window's file dialog, shows its Chinese lines, all of
# them; the path box shows the file's path as Windows writes it (C:\...), and so does the message
# for a file that cannot be opened.
#   tests/windows/import.sh         (the installer: dist/quorvane-setup-x64.exe, or
#                                    $QUORVANE_WINDOWS_INSTALLER)
QUORVANE_TEST_LANG=zh_CN.UTF-8
source "$(dirname "$0")/lib/session.bash"

start_display
start_wine
install_silently || fail "the silent install ended with code $?"

lines=$'百度.中国\n新浪网.cn\n中文.example\n例子.测试\nqq.com'
documents=$(user_folder Documents)
mkdir -p "$documents/lists"
printf '%s\r\n' "$lines" | iconv -f UTF-8 -t GBK >"$documents/lists/gbk.txt"
folder=$("$wine" winepath -w "$documents" 2>/dev/null | tr -d '\r')
file_windows="$folder\lists\gbk.txt"

# Chooses FILE (a Windows path) in the window's import dialog.
import_file() { # WINDOWS-PATH
    click_at $import_at
    if ! wait_until 30 find_window '^打开$' >/dev/null; then
        fail "no file dialog after 导入"
        return 1
    fi
    xdotool key ctrl+a type --delay 15 "$1"
    xdotool key Return
}

start_shortcut Quorvane "$work/launch.log" || finish
launcher=$started
open_window || finish

import_file "$file_windows"
if wait_until 30 eval '[ "$(box_text $list_at)" = "$lines" ]'; then
    pass "the GBK file's $(printf '%s\n' "$lines" | wc -l) Chinese lines, all in the list"
else
    fail "the list after importing the GBK file: $(box_text $list_at)"
fi
shot imported
path_shown=$(box_text $path_at)
if [ "$path_shown" = "$file_windows" ]; then
    pass "the path box shows $path_shown"
else
    fail "the path box shows '$path_shown', not '$file_windows'"
fi

import_file "$folder\\missing.txt"
if wait_until 30 find_window '^Quorvane$' >/dev/null; then
    printf '' | xclip -selection clipboard >/dev/null 2>&1
    # A message box copies its text with Ctrl+C, as Windows' own do.
    xdotool key ctrl+c
    message=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r' | grep 'Cannot open')
    # The system's own reason follows, in the system's language.
    expected="Cannot open file \"$folder\\missing.txt\". "
    if [[ $message == "$expected"?* ]]; then pass "the error names the file as Windows writes it: $message"; else fail "the error reads '$message', not '$expected...'"; fi
    shot cannot-open
    xdotool key Return
else
    fail "no message for a file that cannot be opened"
fi

press_exit "$launcher"
[ "$exit_code" = 0 ] || fail "the launcher ended with code $exit_code"
wait_until 30 nothing_running || fail "left running: $(running_programs | tr '\n' ' ')"
finish
