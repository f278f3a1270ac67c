# SPDX-License-Identifier: GPL-3.0-or-later
# What the tests in tests/windows share, sourced by each: a Wine prefix of the test's own in a
# private folder, a display of its own (Xvfb with openbox), Quorvane installed into it by its
# installer, and the means to drive the window and to show what failed: each FAIL line comes with the
# launcher's and the service's output and a screenshot, kept in a folder the line names.
#
# Each test waits for what it needs (a window, a line in a log, a text on the clipboard), up to a
# deadline that only a fault reaches, never for a fixed moment.

set -uo pipefail
checkout=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
installer=${QUORVANE_WINDOWS_INSTALLER:-$checkout/dist/quorvane-setup-x64.exe}
zip=${QUORVANE_WINDOWS_ZIP:-$checkout/dist/quorvane-windows-x64.zip}
linux_build=${QUORVANE_LINUX_BUILD:-$checkout/build}
test_name=$(basename "$0" .sh)
work=$(mktemp -d "/tmp/quorvane-wine-$test_name.XXXXXX")
shots=$work/shots
mkdir -p "$shots"
failures=0

# A home of its own: Wine links the Windows user's Desktop and Documents to the Linux user's home.
export HOME=$work/home
mkdir -p "$HOME"
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
# No .NET or Gecko installers, and no menu entries for the Linux desktop from the shortcuts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# The tools here read UTF-8 whatever locale this machine has; Wine's programs get the test's locale,
# which picks their ANSI code page (zh_CN.UTF-8: 936, GBK).
export LANG=C.UTF-8 LC_ALL=C.UTF-8
wine_locale=${QUORVANE_TEST_LANG:-C.UTF-8}
# Wine writes file names in the Linux locale's character set: a locale this machine has not
# generated would be ASCII, and a Chinese file name could not be written. One of the test's own.
wine_locpath=
if [ "$wine_locale" != C.UTF-8 ] && ! locale -a 2>/dev/null | grep -qixF "${wine_locale/UTF-8/utf8}"; then
    wine_locpath=$work/locale
    mkdir -p "$wine_locpath"
    localedef -i "${wine_locale%%.*}" -f UTF-8 "$wine_locpath/$wine_locale" >"$work/localedef.log" 2>&1 ||
        echo "FAIL $test_name: cannot make the locale $wine_locale: $(cat "$work/localedef.log")"
fi
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvane-test-bus
unset WAYLAND_DISPLAY XAUTHORITY
# Debian keeps wine64 and wineserver out of PATH.
export PATH=/usr/lib/wine:$PATH
wine=$(command -v wine64)
run_wine() { LOCPATH=$wine_locpath LANG=$wine_locale LC_ALL=$wine_locale "$wine" "$@"; }

xvfb_pid= openbox_pid=
end_session() {
    wineserver -k >/dev/null 2>&1
    [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    # Kept when something failed: the logs and screenshots the FAIL lines name (not the prefix or
    # the unpacked zip, which anyone can make again).
    if [ "$failures" -eq 0 ]; then rm -rf "$work"; else rm -rf "$WINEPREFIX" "$work/zip"; fi
}
trap end_session EXIT

pass() { echo "PASS $test_name: $*"; }

# FAIL with what there is to see: the logs named by $logs, and a screenshot of the display.
logs=()
fail() {
    failures=$((failures + 1))
    echo "FAIL $test_name: $*"
    local log
    for log in "${logs[@]}"; do
        [ -s "$log" ] || continue
        echo "---- $(basename "$log") (last 40 lines):"
        tail -n 40 "$log" | tr -d '\r' | sed 's/^/    /'
    done
    if [ -n "${DISPLAY:-}" ]; then
        local shot=$shots/fail-$failures.png
        import -window root "$shot" 2>/dev/null && echo "---- screenshot: $shot"
    fi
}

finish() {
    # QUORVANE_KEEP_SHOTS=DIR keeps the screenshots, as TEST-NAME.png, for a person to look at.
    if [ -n "${QUORVANE_KEEP_SHOTS:-}" ] && mkdir -p "$QUORVANE_KEEP_SHOTS"; then
        local shot
        for shot in "$shots"/*.png; do
            [ -e "$shot" ] && cp "$shot" "$QUORVANE_KEEP_SHOTS/$test_name-$(basename "$shot")"
        done
    fi
    if [ "$failures" -eq 0 ]; then
        echo "ok $test_name"
        exit 0
    fi
    echo "$test_name: $failures failed; logs and screenshots in $work"
    exit 1
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds; false once SECONDS have passed.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

# A display of the test's own, with a window manager as a desktop has.
start_display() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    wait_until 30 grep -q . "$work/display" || { echo "FAIL $test_name: Xvfb did not start"; exit 1; }
    export DISPLAY=:$(head -n1 "$work/display")
    openbox >"$work/openbox.log" 2>&1 &
    openbox_pid=$!
}

# A fresh prefix at DPI (96 is 100%, 144 is 150%).
start_wine() {
    local dpi=${1:-96}
    run_wine wineboot -i >"$work/wineboot.log" 2>&1
    wineserver -w
    if [ "$dpi" != 96 ]; then
        local hex
        hex=$(printf '0x%x' "$dpi")
        "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$hex" /f >/dev/null 2>&1
        "$wine" reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
            /v LogPixels /t REG_DWORD /d "$hex" /f >/dev/null 2>&1
        wineserver -w
    fi
    keep_to_loopback
}

# Settings that keep a test to itself: the service downloads only from loopback (a closed port
# unless the test names its mirror), and the launcher offers no download beside the window, whose
# keys and clicks would go astray in it. A test of the offer writes its own.
keep_to_loopback() {
    local data settings
    data="$(user_folder LocalAppData)/Quorvane"
    settings="$(user_folder AppData)/quorvane"
    mkdir -p "$data" "$settings"
    printf '[rankd]\ntranco-url = http://127.0.0.1:9/tranco.zip\ncrux-url = http://127.0.0.1:9/crux\n' \
        >"$data/rankd.conf"
    printf '[dataOffer]\nremindAfter=2999-01-01\n' >"$settings/launcher.ini"
}

# The Windows user's folders, as Linux paths.
user_folder() { # Known name: LocalAppData, AppData, Desktop, StartMenu, Documents
    local user
    user=$(ls "$WINEPREFIX/drive_c/users" | grep -vx Public | head -n1)
    local home=$WINEPREFIX/drive_c/users/$user
    case $1 in
        LocalAppData) echo "$home/AppData/Local" ;;
        AppData) echo "$home/AppData/Roaming" ;;
        Desktop) echo "$home/Desktop" ;;
        StartMenu) echo "$home/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" ;;
        Documents) echo "$home/Documents" ;;
    esac
}

# The installer, silently; its exit code.
install_silently() {
    run_wine "$installer" /S "$@" >"$work/install.log" 2>&1
    local code=$?
    wineserver -w
    return $code
}

# The tests of the unpacked zip take it and a screenshot to write as their arguments:
#   TEST.sh [ZIP [SCREENSHOT.png]]
# The zip in $zip; the screenshot's path (none if not asked for) in $shot_path.
zip_arguments() { # [ZIP [SCREENSHOT.png]]
    zip=$(realpath -m "${1:-$zip}")
    shot_path=${2:+$(realpath -m "$2")}
}

# Unpacks the zip, as a user does anywhere; the folder holding PROGRAM in $programs.
unpack_zip() { # PROGRAM
    mkdir -p "$work/zip"
    if ! unzip -q "$zip" -d "$work/zip" >"$work/unzip.log" 2>&1; then
        fail "cannot unpack $zip: $(cat "$work/unzip.log")"
        return 1
    fi
    programs=$(dirname "$(find "$work/zip" -name "$1" | head -n1)")
    if [ ! -f "$programs/$1" ]; then
        fail "no $1 in $zip"
        return 1
    fi
}

# A shortcut's target program as a Linux path, and its arguments.
shortcut_target() { # LNK
    local path
    path=$(lnkinfo "$1" 2>/dev/null | sed -n 's/^\s*Local path\s*:\s*//p' | tr -d '\r')
    [ -n "$path" ] && "$wine" winepath -u "$path" 2>/dev/null | tr -d '\r'
}
shortcut_arguments() { # LNK
    lnkinfo "$1" 2>/dev/null | sed -n 's/^\s*Command line arguments\s*:\s*//p' | tr -d '\r'
}

# Starts PROGRAM (a Linux path) under Wine from its own folder, as a shortcut does, with its output
# in LOG; the Wine process's id in $started.
start_program() { # LOG PROGRAM [ARGUMENT...]
    local log=$1 program=$2
    shift 2
    (cd "$(dirname "$program")" && LOCPATH=$wine_locpath LANG=$wine_locale LC_ALL=$wine_locale \
        exec "$wine" "$program" "$@") >"$log" 2>&1 &
    started=$!
    logs+=("$log")
}

# Quorvane's processes running in this test's prefix (not another test's), "PID NAME.exe" a line.
# Wine shows a program as the path it was started by: the launcher's children have no ".exe".
our_processes() {
    local pid program
    for pid in $(pgrep -f -i 'quorvane'); do
        { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        program=$({ tr '\0' '\n' <"/proc/$pid/cmdline"; } 2>/dev/null | head -n1 | sed 's|.*[/\\]||; s|\.exe$||I')
        case ${program,,} in
            quorvane | quorvane-launch | quorvane-rankd | quorvane-export) echo "$pid ${program,,}.exe" ;;
        esac
    done
}
# Their names, one a line.
running_programs() { our_processes | cut -d' ' -f2 | sort -u; }
nothing_running() { [ -z "$(running_programs)" ]; }
# The process ids of the program NAME (e.g. quorvane-rankd.exe), one a line.
program_pids() { # NAME
    our_processes | awk -v name="$1" '$2 == name { print $1 }'
}

# The largest visible window whose title matches TITLE-REGEX (bash's), e.g. the Quorvane window
# rather than a dialog of the same title.
find_window() { # TITLE-REGEX
    local id best= area=0 name
    for id in $(xdotool search --onlyvisible --name . 2>/dev/null); do
        name=$(xdotool getwindowname "$id" 2>/dev/null) || continue
        [[ $name =~ $1 ]] || continue
        eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)"
        if [ $((WIDTH * HEIGHT)) -gt "$area" ]; then area=$((WIDTH * HEIGHT)) best=$id; fi
    done
    [ -n "$best" ] && echo "$best"
}

# Chooses the window that click_at clicks into; $scale is its size over its 100% width of 696.
use_window() { # WINDOW
    window=$1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    scale=$(awk -v w="$WIDTH" 'BEGIN { printf "%.3f", w / 696 }')
}

# Clicks at X,Y of the window's own layout (its 100% pixels), however large it is drawn.
click_at() { # X Y [CLICKS]
    local x y
    x=$(awk -v s="$scale" -v p="$1" 'BEGIN { printf "%d", p * s }')
    y=$(awk -v s="$scale" -v p="$2" 'BEGIN { printf "%d", p * s }')
    xdotool mousemove --window "$window" "$x" "$y" click --repeat "${3:-1}" 1
}

# Where the window's controls are, in its 100% layout (inside the tab page, below its tabs).
readonly list_at="110 200" results_at="460 250" path_at="150 62" import_at="247 62"
readonly threads_at="349 62" start_at="388 62" clear_at="491 62" exit_at="650 435"

# The text of the box at X Y of the window: all of it selected and copied.
box_text() { # X Y
    # xclip stays to serve what it set until another program copies: not on this command's output.
    printf '' | xclip -selection clipboard >/dev/null 2>&1
    click_at "$1" "$2"
    xdotool key ctrl+a ctrl+c
    xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
}

# Waits until the result box holds LINES lines; they are then in $results.
results_have() { # LINES
    results=$(box_text $results_at)
    [ "$(printf '%s\n' "$results" | grep -c .)" -ge "$1" ]
}

# The project's version, as the installer writes it into Apps & features.
project_version() {
    sed -n 's/^project(Quorvane VERSION \([0-9.]*\).*/\1/p' "$checkout/CMakeLists.txt"
}

# Starts what the Start menu's shortcut NAME starts: its target, with its arguments, from the
# target's folder; the output goes to LOG.
start_shortcut() { # NAME LOG
    local lnk target arguments
    lnk="$(user_folder StartMenu)/Quorvane/$1.lnk"
    target=$(shortcut_target "$lnk")
    arguments=$(shortcut_arguments "$lnk")
    if [ ! -f "$target" ]; then
        fail "the shortcut $1 leads to no program (${target:-no target})"
        return 1
    fi
    # shellcheck disable=SC2086 # the arguments as the shortcut gives them, split at blanks
    start_program "$2" "$target" $arguments
}

# Waits for the Quorvane window (its title is Quorvane and the version) and makes it click_at's.
open_window() {
    if ! wait_until 120 find_window '^Quorvane[0-9]' >/dev/null; then
        fail "no Quorvane window"
        return 1
    fi
    use_window "$(find_window '^Quorvane[0-9]')"
}

# Puts TEXT into the domain list, typed as a user types it, and waits until the list holds it.
type_list() { # TEXT
    local want=$1
    for _ in 1 2 3; do
        click_at $list_at
        xdotool key ctrl+a BackSpace type --delay 15 "$want"
        if wait_until 20 eval '[ "$(box_text $list_at)" = "$want" ]'; then return 0; fi
    done
    fail "the domain list does not take the typed text: $(box_text $list_at)"
    return 1
}

# Looks up the list's domains with 开始 and waits for LINES result lines, in $results.
look_up() { # LINES
    click_at $start_at
    if ! wait_until 60 results_have "$1"; then
        fail "no $1 result lines after 开始: ${results:-none}"
        return 1
    fi
}

# Waits for PID, a program this test started, to end: its exit code in $exit_code ("none" if it
# did not end).
process_ended() { # PID
    local pid=$1
    if ! wait_until 60 eval '! kill -0 "$pid" 2>/dev/null'; then
        exit_code=none
        return 1
    fi
    wait "$pid"
    exit_code=$?
}

# 退出, then the launcher's end: its exit code in $exit_code.
press_exit() { # LAUNCHER-PID
    click_at $exit_at
    if ! process_ended "$1"; then
        fail "the launcher did not end after 退出"
        return 1
    fi
}

# Checks, each with its PASS or FAIL line, of how a test ends: 退出 ends the launcher with code 0;
# none of Quorvane's programs is left running in the prefix.
exit_ends_with_0() { # LAUNCHER-PID
    press_exit "$1" || return 1
    if [ "$exit_code" = 0 ]; then
        pass "退出 ends the launcher with code 0"
    else
        fail "the launcher ended with code $exit_code"
    fi
}
nothing_left_running() {
    if wait_until 30 nothing_running; then
        pass "nothing left running"
    else
        fail "left running: $(running_programs | tr '\n' ' ')"
    fi
}

shot() { # NAME: a screenshot kept with the test's files, for a note or a failure
    import -window root "$shots/$1.png" 2>/dev/null
}

# The screenshot a zip test was asked for (zip_arguments), taken as NAME: kept with the others,
# and written where it was asked to be.
asked_shot() { # NAME
    shot "$1"
    [ -n "${shot_path:-}" ] && cp "$shots/$1.png" "$shot_path" && echo "screenshot: $shot_path"
}

# A certificate for localhost that is its own authority: $work/ca.pem, its key $work/ca-key.pem.
# By name: libcurl's Schannel checks a certificate it is given against the host's DNS names only,
# never an IP address.
make_certificate() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 \
        -keyout "$work/ca-key.pem" -out "$work/ca.pem" >"$work/openssl.log" 2>&1
}

# A loopback HTTPS mirror (the Linux build's test_mirror) serving FOLDER with the certificate
# above; its address in $mirror_url, its requests in $work/NAME.log. It ends with this test, or
# with stop_mirror NAME.
declare -A mirrors
start_mirror() { # NAME FOLDER [--pace BYTES]
    local name=$1 folder=$2
    shift 2
    if [ ! -x "$linux_build/bin/test_mirror" ]; then
        fail "no $linux_build/bin/test_mirror: build the Linux tree first (cmake --build --preset ci)"
        return 1
    fi
    "$linux_build/bin/test_mirror" --tls "$work/ca.pem" "$work/ca-key.pem" "$@" "$folder" \
        </dev/null >"$work/$name.log" 2>&1 &
    mirrors[$name]=$!
    logs+=("$work/$name.log")
    if ! wait_until 30 grep -q '^serving on ' "$work/$name.log"; then
        fail "the mirror $name did not start"
        return 1
    fi
    mirror_url=$(sed -n 's/^serving on //p' "$work/$name.log" | sed 's|//127\.0\.0\.1:|//localhost:|')
}
stop_mirror() { # NAME
    kill "${mirrors[$1]}" 2>/dev/null
    wait "${mirrors[$1]}" 2>/dev/null
}

# Rank lists as the update downloads them, into FOLDER: a Tranco zip whose world list is "1,DOMAIN"
# then filler, and this month's CrUX list for China holding DOMAIN.
make_lists() { # FOLDER DOMAIN [FILLER-ROWS]
    local folder=$1 domain=$2 rows=${3:-100} month
    month=$(date -u +%Y%m)
    mkdir -p "$folder/tranco" "$folder/crux/country/cn" "$work/lists-src"
    {
        echo "1,$domain"
        seq 2 "$rows" | sed 's/.*/&,filler&.example/'
    } >"$work/lists-src/top-1m.csv"
    rm -f "$folder/tranco/top-1m.csv.zip"
    (cd "$work/lists-src" && zip -q "$folder/tranco/top-1m.csv.zip" top-1m.csv)
    printf 'origin,rank\nhttps://www.%s,1000\n' "$domain" | gzip >"$folder/crux/country/cn/$month.csv.gz"
}

# The service's settings: download from the mirror at URL, trusting the certificate above.
use_mirror() { # URL
    local data
    data="$(user_folder LocalAppData)/Quorvane"
    cp "$work/ca.pem" "$data/ca.pem"
    {
        echo "[rankd]"
        echo "cacert = $("$wine" winepath -w "$data/ca.pem" 2>/dev/null | tr -d '\r')"
        echo "tranco-url = $1/tranco/top-1m.csv.zip"
        echo "crux-url = $1/crux"
        echo "countries = CN"
    } >"$data/rankd.conf"
}

# Presses the default button (Enter) or another KEY in the dialog WINDOW.
dialog_key() { # WINDOW KEY
    xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
    xdotool key "$2"
}
