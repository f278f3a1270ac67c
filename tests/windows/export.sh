#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorvane-export.exe under Wine, as a Windows user meets it: from the command line, a list in a
# folder with a Chinese name to CSV and to XLSX (read back by openpyxl), a missing list's exit code;
# and from the launcher's dialog (quorvane-launch.exe --export LIST), where Return exports beside
# the list.
#   tests/windows/export.sh [ZIP [SCREENSHOT.png]]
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
program=$(dirname "$(find "$work" -name quorvane-export.exe | head -n1)")
[ -d "$program" ] || { echo "FAIL no quorvane-export.exe in $zip"; exit 1; }
lists="$work/列表"
mkdir -p "$lists"
printf '\xef\xbb\xbfmiit.gov.cn\r\nblog.miit.gov.cn\r\nnosuch.example\r\n' >"$lists/网站.txt"
# Long enough to be stopped halfway.
mkdir -p "$work/big"
seq -f 'www.site%.0f.example.com' 1 400000 >"$work/big/big.txt"

xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    work=$1 program=$2 wine=$3 shot=$4 lists=$5
    openbox >/dev/null 2>&1 &
    "$wine" wineboot -i >/dev/null 2>&1
    wineserver -w
    cd "$program"
    "$wine" ./quorvane-export.exe "Z:$lists/网站.txt" -o "Z:$lists/网站.csv" >"$work/csv.log" 2>&1
    echo $? >"$work/csv.code"
    "$wine" ./quorvane-export.exe "Z:$lists/网站.txt" -o "Z:$lists/网站.xlsx" >"$work/xlsx.log" 2>&1
    echo $? >"$work/xlsx.code"
    "$wine" ./quorvane-export.exe "Z:$lists/none.txt" -o "Z:$lists/none.csv" >"$work/missing.log" 2>&1
    echo $? >"$work/missing.code"
    "$wine" ./quorvane-launch.exe --export "Z:$lists/网站.txt" >"$work/dialog.log" 2>&1 &
    launcher=$!
    dialog=$(timeout 120 xdotool search --sync --name "^导出排名表") || { echo "no dialog"; exit 1; }
    sleep 2
    xdotool windowactivate --sync "$dialog" key Return
    for _ in $(seq 60); do [ -s "$lists/网站 (2).xlsx" ] && break; sleep 0.5; done
    sleep 1
    [ -n "$shot" ] && import -window root "$shot"
    xdotool windowactivate --sync "$dialog" key Escape
    for _ in $(seq 60); do kill -0 $launcher 2>/dev/null || break; sleep 0.5; done
    wait $launcher
    echo $? >"$work/dialog.code"
    # Closing the dialog during an export stops the exporter, which leaves no file behind.
    "$wine" ./quorvane-launch.exe --export "Z:$work/big/big.txt" >"$work/cancel.log" 2>&1 &
    launcher=$!
    dialog=$(timeout 120 xdotool search --sync --name "^导出排名表") || { echo "no dialog"; exit 1; }
    sleep 2
    xdotool windowactivate --sync "$dialog" key Return
    for _ in $(seq 120); do ls -A "$work/big" | grep -q "\.part$" && break; sleep 0.25; done
    ls -A "$work/big" >"$work/cancel.during"
    xdotool windowactivate --sync "$dialog" key Escape
    for _ in $(seq 60); do kill -0 $launcher 2>/dev/null || break; sleep 0.5; done
    wait $launcher
    sleep 2
    ls -A "$work/big" >"$work/cancel.after"
    sleep 2
    # Only this test'"'"'s programs: other Wine tests may run beside it.
    ps -eo args | grep -i "quorvane.*\.exe" | grep -F "$work" | grep -v grep >"$work/left"
' export "$work" "$program" "$wine" "$shot" "$lists" >"$work/session.log" 2>&1

failures=0
check() { # what code-file expected
    if [ "$(cat "$work/$2" 2>/dev/null)" = "$3" ]; then
        echo "PASS $1"
    else
        echo "FAIL $1: exit $(cat "$work/$2" 2>/dev/null): $(cat "$work/${2%.code}.log" "$work/session.log" 2>/dev/null)"
        failures=$((failures + 1))
    fi
}
check "CSV from a list in a Chinese folder" csv.code 0
if head -c 3 "$lists/网站.csv" 2>/dev/null | od -An -tx1 | grep -q 'ef bb bf' &&
    grep -qaE $'^blog\\.miit\\.gov\\.cn,miit\\.gov\\.cn,是,[0-9]+,1,[0-9]+,.*\r$' "$lists/网站.csv"; then
    echo "PASS the CSV has a mark, CR LF and the registrable domain's ranks"
else
    echo "FAIL the CSV: $(od -c "$lists/网站.csv" 2>/dev/null | head -5)"
    failures=$((failures + 1))
fi
check "XLSX" xlsx.code 0
if /usr/bin/python3 -c 'import openpyxl, sys; rows = list(openpyxl.load_workbook(sys.argv[1]).worksheets[0].values)
assert rows[1][0] == "miit.gov.cn" and isinstance(rows[1][3], int), rows' "$lists/网站.xlsx" 2>"$work/py.log"; then
    echo "PASS openpyxl reads the XLSX"
else
    echo "FAIL openpyxl: $(cat "$work/py.log")"
    failures=$((failures + 1))
fi
check "a missing list gives exit code 3" missing.code 3
if [ -s "$lists/网站 (2).xlsx" ]; then
    echo "PASS the dialog exported beside the list"
else
    echo "FAIL the dialog wrote nothing: $(ls "$lists"; cat "$work/dialog.log" "$work/session.log" 2>/dev/null)"
    failures=$((failures + 1))
fi
check "the dialog's launcher ends with code 0" dialog.code 0
if grep -q '\.part$' "$work/cancel.during" && [ "$(cat "$work/cancel.after")" = big.txt ]; then
    echo "PASS closing the dialog during an export leaves nothing"
else
    echo "FAIL closing during an export: during $(cat "$work/cancel.during"), after $(cat "$work/cancel.after")"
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
