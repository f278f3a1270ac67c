#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The uninstaller under Wine: a silent uninstall leaves nothing of the program (its files, the
# shortcuts, the Apps & features entry) and keeps the downloaded rank data and the settings; with
# /DELETEDATA they go too. A file the user put into the program's folder stays.
#   tests/windows/uninstall.sh      (the installer: dist/quorvane-setup-x64.exe, or
#                                    $QUORVANE_WINDOWS_INSTALLER)
source "$(dirname "$0")/lib/session.bash"

start_wine
programs="$(user_folder LocalAppData)/Programs/Quorvane"
data="$(user_folder LocalAppData)/Quorvane"
settings="$(user_folder AppData)/quorvane"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane'
logs+=("$work/install.log" "$work/uninstall.log")

# What the user has after a while: downloaded lists and the two settings files.
make_user_data() {
    mkdir -p "$data/lists" "$settings"
    echo "1,example.com" >"$data/lists/top-1m.csv"
    printf '[rankd]\ncountries = CN\n' >"$data/rankd.conf"
    printf '[dataOffer]\nremindAfter=2099-01-01\n' >"$settings/launcher.ini"
}

# What is left of the program itself, one thing a line.
program_left() {
    [ -e "$programs" ] && find "$programs" -mindepth 1 ! -name my-notes.txt
    find "$(user_folder StartMenu)/" "$(user_folder Desktop)/" -iname '*quorvane*' -o -name '更新排名数据*'
    "$wine" reg query "$key" >/dev/null 2>&1 && echo "$key"
}

uninstall_silently() { # [OPTION]
    local uninstaller
    uninstaller=$("$wine" reg query "$key" /v QuietUninstallString 2>/dev/null | tr -d '\r' |
        sed -n 's/.*REG_SZ *"\(.*\)" \/S$/\1/p')
    if [ -z "$uninstaller" ]; then
        fail "no QuietUninstallString in Apps & features"
        return 1
    fi
    # As Apps & features runs it, then until it has ended: NSIS's uninstaller copies itself to
    # the temporary folder and runs from there.
    "$wine" "$uninstaller" /S "$@" >"$work/uninstall.log" 2>&1
    wineserver -w
}

check_run() { # DESCRIPTION DATA-KEPT(yes|no) [OPTION]
    local what=$1 kept=$2
    shift 2
    install_silently || fail "the silent install ended with code $?"
    make_user_data
    echo "mine" >"$programs/my-notes.txt"
    uninstall_silently "$@" || return
    local left
    left=$(program_left)
    if [ -z "$left" ]; then pass "$what: nothing left of the program"; else fail "$what: left behind: $left"; fi
    if [ "$(cat "$programs/my-notes.txt" 2>/dev/null)" = mine ]; then
        pass "$what: the user's own file in the program's folder stays"
    else
        fail "$what: the user's own file in the program's folder went"
    fi
    rm -rf "$programs"
    local has=no
    [ -f "$data/lists/top-1m.csv" ] && [ -f "$data/rankd.conf" ] && [ -f "$settings/launcher.ini" ] && has=yes
    local none=no
    [ ! -e "$data" ] && [ ! -e "$settings" ] && none=yes
    if { [ "$kept" = yes ] && [ "$has" = yes ]; } || { [ "$kept" = no ] && [ "$none" = yes ]; }; then
        pass "$what: the rank data and settings $([ "$kept" = yes ] && echo stay || echo go)"
    else
        fail "$what: rank data and settings: $(find "$data" "$settings" 2>&1 | tr '\n' ' ')"
    fi
    rm -rf "$data" "$settings"
}

check_run "silent uninstall" yes
check_run "silent uninstall with /DELETEDATA" no /DELETEDATA
finish
