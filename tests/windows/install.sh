#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The installer under Wine, as a Windows user meets it: a silent install for the current user puts
# the programs under %LOCALAPPDATA%\Programs\Quorvane, the Start menu's four shortcuts and the
# desktop's one, and the entry in Apps & features; the launcher started as the Quorvane shortcut
# starts it gives a bundled domain its ranked line, and 退出 leaves nothing running. Installing
# again over it replaces the programs and keeps the user's data and settings.
#   tests/windows/install.sh        (the installer: dist/quorvane-setup-x64.exe, or
#                                    $QUORVANE_WINDOWS_INSTALLER; the zip of the same build, whose
#                                    window it must put back: dist/quorvane-windows-x64.zip, or
#                                    $QUORVANE_WINDOWS_ZIP)
source "$(dirname "$0")/lib/session.bash"

start_display
start_wine
if install_silently; then pass "silent install"; else fail "the silent install ended with code $?"; fi
logs+=("$work/install.log")

programs="$(user_folder LocalAppData)/Programs/Quorvane"
menu="$(user_folder StartMenu)/Quorvane"
missing=()
for file in quorvane-launch.exe quorvane.exe quorvane-rankd.exe uninstall.exe qt.conf 自述.txt \
    LICENSE.txt plugins/platforms/qwindows.dll data/README.md; do
    [ -f "$programs/$file" ] || missing+=("$file")
done
if [ ${#missing[@]} -eq 0 ]; then
    pass "the programs are in %LOCALAPPDATA%\\Programs\\Quorvane"
else
    fail "missing from $programs: ${missing[*]}"
fi

# Each shortcut, its target and arguments.
check_shortcut() { # FILE TARGET ARGUMENTS
    local target arguments
    target=$(shortcut_target "$1")
    arguments=$(shortcut_arguments "$1")
    if [ "$target" -ef "$programs/$2" ] && [ "$arguments" = "$3" ]; then
        pass "shortcut $(basename "$1") starts $2 ${3:+$3}"
    else
        fail "shortcut $1: starts '$target' with '$arguments', not $2 ${3:+$3}"
    fi
}
check_shortcut "$menu/Quorvane.lnk" quorvane-launch.exe ""
check_shortcut "$menu/更新排名数据.lnk" quorvane-launch.exe --update-data
check_shortcut "$menu/导出排名表.lnk" quorvane-launch.exe --export
check_shortcut "$menu/卸载 Quorvane.lnk" uninstall.exe ""
check_shortcut "$(user_folder Desktop)/Quorvane.lnk" quorvane-launch.exe ""

# Apps & features.
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Quorvane'
"$wine" reg query "$key" 2>/dev/null | tr -d '\r' >"$work/uninstall-key.txt"
logs+=("$work/uninstall-key.txt")
value() { sed -n "s/^ *$1 *REG_[A-Z]* *//p" "$work/uninstall-key.txt"; }
windows_programs=$("$wine" winepath -w "$programs" 2>/dev/null | tr -d '\r')
expect_value() { # NAME VALUE
    if [ "$(value "$1")" = "$2" ]; then pass "Apps & features: $1 = $2"; else fail "Apps & features: $1 is '$(value "$1")', not '$2'"; fi
}
expect_value DisplayName Quorvane
expect_value DisplayVersion "$(project_version)"
expect_value Publisher Harrowmint
expect_value DisplayIcon "$windows_programs\\quorvane-launch.exe,0"
expect_value UninstallString "\"$windows_programs\\uninstall.exe\""
expect_value QuietUninstallString "\"$windows_programs\\uninstall.exe\" /S"
# The size in KB, as Windows shows it: within a tenth of what the folder holds.
size=$(($(value EstimatedSize)))
folder_kb=$(du -sk --apparent-size "$programs" | cut -f1)
if [ "$size" -gt $((folder_kb * 9 / 10)) ] && [ "$size" -lt $((folder_kb * 11 / 10)) ]; then
    pass "Apps & features: EstimatedSize $size KB"
else
    fail "Apps & features: EstimatedSize $size KB for a folder of $folder_kb KB"
fi

# The window, started as the Start menu starts it.
if start_shortcut Quorvane "$work/launch.log"; then
    launcher=$started
    if open_window && type_list miit.gov.cn && look_up 1; then
        if printf '%s\n' "$results" | grep -qE '^miit\.gov\.cn +世界排名:447 +中国排名:1$'; then
            pass "a bundled domain's ranked line: $results"
        else
            fail "no ranked line for miit.gov.cn: $results"
        fi
    fi
    shot window
    press_exit "$launcher"
    if [ "$exit_code" = 0 ]; then pass "退出 ends the launcher with code 0"; else fail "the launcher ended with code $exit_code"; fi
    if wait_until 30 nothing_running; then pass "nothing left running"; else fail "left running: $(running_programs | tr '\n' ' ')"; fi
fi

# Again over it: the user's data and settings stay, the programs are replaced.
data="$(user_folder LocalAppData)/Quorvane"
mkdir -p "$data/lists"
echo "kept" >"$data/lists/marker"
printf '[rankd]\ncountries = CN\n' >"$data/rankd.conf"
mkdir -p "$(user_folder AppData)/quorvane"
printf '[dataOffer]\nremindAfter=2099-01-01\n' >"$(user_folder AppData)/quorvane/launcher.ini"
# The zip is the same build's portable form: its window is the one the installer must put back.
unzip -p "$zip" quorvane-windows-x64/quorvane.exe >"$work/built-quorvane.exe"
printf 'damaged' >"$programs/quorvane.exe"
if install_silently; then pass "a second silent install over the first"; else fail "the second install ended with code $?"; fi
if cmp -s "$programs/quorvane.exe" "$work/built-quorvane.exe"; then
    pass "the second install replaces the programs"
else
    fail "quorvane.exe is not the installer's after the second install"
fi
if [ "$(cat "$data/lists/marker" 2>/dev/null)" = kept ] && [ -f "$data/rankd.conf" ] &&
    [ -f "$(user_folder AppData)/quorvane/launcher.ini" ]; then
    pass "the second install keeps the rank data and the settings"
else
    fail "the second install lost data or settings: $(find "$data" "$(user_folder AppData)/quorvane" 2>&1)"
fi
entries=$("$wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' 2>/dev/null | tr -d '\r' | grep -c 'Quorvane')
shortcuts=$(find "$(user_folder StartMenu)/" "$(user_folder Desktop)/" -iname '*.lnk' | grep -c .)
if [ "$entries" = 1 ] && [ "$shortcuts" = 5 ]; then
    pass "one Apps & features entry and five shortcuts after the second install"
else
    fail "after the second install: $entries entries, $shortcuts shortcuts: $(find "$(user_folder StartMenu)/" "$(user_folder Desktop)/" -iname '*.lnk')"
fi
finish
