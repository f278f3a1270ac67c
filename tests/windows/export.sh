#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorvane-export.exe under Wine, as a Windows user meets it: from the command line, a list in a
# folder with a Chinese name to CSV and to XLSX (read back by openpyxl), a missing list's exit code;
# and from the launcher's dialog (quorvane-launch.exe --export LIST), where Return exports beside
# the list.
#   tests/windows/export.sh [ZIP [SCREENSHOT.png]]
# (the zip: dist/quorvane-windows-x64.zip, or $QUORVANE_WINDOWS_ZIP)
source "$(dirname "$0")/lib/session.bash"
zip_arguments "$@"

unpack_zip quorvane-export.exe || finish
lists="$work/列表"
mkdir -p "$lists"
printf '\xef\xbb\xbfmiit.gov.cn\r\nblog.miit.gov.cn\r\nnosuch.example\r\n' >"$lists/网站.txt"
# Long enough to be stopped halfway.
mkdir -p "$work/big"
seq -f 'www.site%.0f.example.com' 1 400000 >"$work/big/big.txt"
start_display
start_wine

# Runs the exporter from its folder with ARGUMENTS, its output in $work/NAME.log; passes WHAT when
# it ends with CODE.
export_ends() { # WHAT NAME CODE ARGUMENT...
    local what=$1 log=$work/$2.log want=$3 code
    shift 3
    (cd "$programs" && run_wine ./quorvane-export.exe "$@") >"$log" 2>&1
    code=$?
    if [ "$code" = "$want" ]; then
        pass "$what"
    else
        fail "$what: exit code $code: $(tr -d '\r' <"$log")"
    fi
}

export_ends "CSV from a list in a Chinese folder" csv 0 "Z:$lists/网站.txt" -o "Z:$lists/网站.csv"
if head -c 3 "$lists/网站.csv" 2>/dev/null | od -An -tx1 | grep -q 'ef bb bf' &&
    grep -qaE $'^blog\\.miit\\.gov\\.cn,miit\\.gov\\.cn,是,[0-9]+,1,[0-9]+,.*\r$' "$lists/网站.csv"; then
    pass "the CSV has a mark, CR LF and the registrable domain's ranks"
else
    fail "the CSV: $(od -c "$lists/网站.csv" 2>/dev/null | head -5)"
fi
export_ends "XLSX" xlsx 0 "Z:$lists/网站.txt" -o "Z:$lists/网站.xlsx"
if /usr/bin/python3 -c 'import openpyxl, sys; rows = list(openpyxl.load_workbook(sys.argv[1]).worksheets[0].values)
assert rows[1][0] == "miit.gov.cn" and isinstance(rows[1][3], int), rows' "$lists/网站.xlsx" 2>"$work/py.log"; then
    pass "openpyxl reads the XLSX"
else
    fail "openpyxl: $(cat "$work/py.log")"
fi
export_ends "a missing list gives exit code 3" missing 3 "Z:$lists/none.txt" -o "Z:$lists/none.csv"

# Starts the launcher's export dialog for LIST (a Linux path), its output in $work/NAME.log; the
# launcher's process id in $launcher, the dialog's window in $dialog.
open_export_dialog() { # NAME LIST
    start_program "$work/$1.log" "$programs/quorvane-launch.exe" --export "Z:$2"
    launcher=$started
    if ! wait_until 120 find_window '^导出排名表' >/dev/null; then
        fail "no 导出排名表 dialog from quorvane-launch.exe --export"
        return 1
    fi
    dialog=$(find_window '^导出排名表')
}

# Return takes the dialog's default: the XLSX beside the list, under a name not yet taken.
if open_export_dialog dialog "$lists/网站.txt"; then
    dialog_key "$dialog" Return
    if wait_until 60 test -s "$lists/网站 (2).xlsx"; then
        pass "the dialog exported beside the list"
    else
        fail "the dialog wrote nothing: $(ls "$lists")"
    fi
    asked_shot export-dialog
    dialog_key "$dialog" Escape
    process_ended "$launcher"
    if [ "$exit_code" = 0 ]; then
        pass "the dialog's launcher ends with code 0"
    else
        fail "the dialog's launcher ends with code 0: exit $exit_code"
    fi
fi

# Closing the dialog during an export stops the exporter, which leaves no file behind: not the
# half-written one (NAME.part) the exporter renames when it has finished.
if open_export_dialog cancel "$work/big/big.txt"; then
    dialog_key "$dialog" Return
    wait_until 30 eval 'ls -A "$work/big" | grep -q "\.part$"'
    during=$(ls -A "$work/big")
    dialog_key "$dialog" Escape
    process_ended "$launcher" || fail "the dialog's launcher did not end when its dialog was closed"
    wait_until 30 eval '[ "$(ls -A "$work/big")" = big.txt ]'
    after=$(ls -A "$work/big")
    if grep -q '\.part$' <<<"$during" && [ "$after" = big.txt ]; then
        pass "closing the dialog during an export leaves nothing"
    else
        fail "closing during an export: during $during, after $after"
    fi
fi

nothing_left_running
finish
