#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package made from a build: lintian passes it, it holds what a user needs, and, installed
# for real with apt-get, the launcher opens the window against the service and a bundled domain gets
# its ranks; the systemd units verify and stay disabled; removing the package leaves nothing behind.
# The install part needs root and a machine without a quorvane package of its own; it is skipped
# otherwise.
#   package.sh BUILD_DIR
set -u
build_dir=$(realpath "$1")
source_dir=$(realpath "$(dirname "$0")/../..")
work=$(mktemp -d)
chmod 755 "$work" # apt reads the package as its own user
failures=0
installed=no

# cpack, as `cmake --install` does, writes its manifest into the build folder; a developer's own is
# put back.
manifest=$build_dir/install_manifest.txt
[ -e "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"

cleanup() {
    [ "$installed" = yes ] && apt-get remove -y -qq quorvane >/dev/null 2>&1
    if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# --- The package file -------------------------------------------------------------------------------
if ! (cd "$build_dir" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL cpack -G DEB"
    exit 1
fi
version=$(sed -n 's/^#define QUORVANE_VERSION "\(.*\)"$/\1/p' "$build_dir/generated/quorvane_version.h")
deb=$work/out/quorvane_${version}_$(dpkg --print-architecture).deb
[ -e "$deb" ] || { ls "$work/out"; echo "FAIL no package named $(basename "$deb")"; exit 1; }
echo "package $(basename "$deb"), $(stat -c %s "$deb") bytes"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version)"

# Errors and warnings fail; informational tags are shown.
if lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1; then
    echo "PASS lintian"
else
    fail "lintian"
fi
grep -v 'running with root privileges' "$work/lintian.log"

before=$failures
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/quorvane /usr/bin/quorvane-launch /usr/bin/quorvane-rankd /usr/bin/quorvane-export \
    /usr/share/quorvane/world.csv /usr/share/quorvane/info.txt \
    /usr/share/applications/org.harrowmint.Quorvane.desktop \
    /usr/share/metainfo/org.harrowmint.Quorvane.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/org.harrowmint.Quorvane.svg \
    /usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/org.harrowmint.Quorvane.png \
    /usr/share/man/man1/{quorvane,quorvane-launch,quorvane-rankd,quorvane-export}.1.gz \
    /usr/share/bash-completion/completions/{quorvane-launch,quorvane-rankd,quorvane-export} \
    /usr/lib/systemd/user/quorvane-rankd-update.{service,timer} \
    /usr/lib/systemd/user/quorvane-rankd.{socket,service} \
    /usr/share/doc/quorvane/copyright /usr/share/doc/quorvane/changelog.gz \
    /usr/share/lintian/overrides/quorvane; do
    grep -qxF "$f" "$work/files" || fail "not in the package: $f"
done
# Nothing outside /usr (a stray path of the build machine, or a unit enabled by a link in /etc).
grep -v '^/usr/' "$work/files" | grep -v '^/$' | sed 's/^/FAIL outside \/usr: /' | tee "$work/outside"
[ -s "$work/outside" ] && failures=$((failures + 1))
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
for p in quorvane quorvane-launch quorvane-rankd quorvane-export; do
    file -b "$work/unpacked/usr/bin/$p" | grep -q ', stripped' || fail "not stripped: $p"
done
[ "$failures" -eq "$before" ] && echo "PASS file list"

# Hardened as Debian builds its own programs: PIE, stack protector, fortified calls, full RELRO,
# immediate binding, CET. The window calls no C library function whose buffer size is known when it
# is built, so it has nothing for _FORTIFY_SOURCE to protect (hardening-check then says "only
# unprotected functions found"); the service and the launcher must have protected calls.
before=$failures
for p in quorvane quorvane-launch quorvane-rankd; do
    skip=()
    [ "$p" = quorvane ] && skip=(--nofortify)
    report=$(hardening-check "${skip[@]}" "$work/unpacked/usr/bin/$p" 2>&1) || fail "hardening-check $p:
$report"
done
[ "$failures" -eq "$before" ] && echo "PASS hardening"

# --- Installed for real -----------------------------------------------------------------------------
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED install: needs root"
    exit $((failures > 0))
fi
if dpkg-query -W -f='${Status}' quorvane 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIPPED install: a quorvane package is installed already and is left alone"
    exit $((failures > 0))
fi
installed=yes
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL apt-get install"
    exit 1
fi
echo "PASS apt-get install"

before=$failures
for p in quorvane-launch quorvane-rankd quorvane-export; do
    out=$(/usr/bin/$p --version 2>&1)
    [ "$out" = "$p $version" ] || fail "$p --version says: $out"
done
for page in quorvane quorvane-launch quorvane-rankd quorvane-export; do
    man -w "$page" >/dev/null 2>&1 || fail "man finds no page for $page"
done
[ "$failures" -eq "$before" ] && echo "PASS versions and manual pages"

# Completion as bash-completion loads it on demand: the service's long options, for the launcher too.
before=$failures
complete_word() {
    bash -c '
        source /usr/share/bash-completion/bash_completion
        _completion_loader "$1"
        COMP_WORDS=("$1" "$2"); COMP_CWORD=1; COMP_LINE="$1 $2"; COMP_POINT=${#COMP_LINE}
        registered=$(complete -p "$1") || exit 1
        func=${registered#*-F }; func=${func%% *}
        "$func" "$1" "$2" "$1"
        printf "%s\n" "${COMPREPLY[@]}"' complete "$1" "$2" 2>&1
}
for c in "quorvane-rankd --wor --world" "quorvane-rankd --up --update" "quorvane-launch --prefer --prefer-country" \
    "quorvane-export --ranked --ranked-only"; do
    read -r cmd word want <<<"$c"
    got=$(complete_word "$cmd" "$word")
    grep -qxF -- "$want" <<<"$got" || fail "completing '$cmd $word' gives: $got"
done
[ "$failures" -eq "$before" ] && echo "PASS bash completion"

# The units as the user's systemd manager would load them, and not enabled by installing.
before=$failures
units=(/usr/lib/systemd/user/quorvane-rankd-update.service /usr/lib/systemd/user/quorvane-rankd-update.timer
    /usr/lib/systemd/user/quorvane-rankd.socket /usr/lib/systemd/user/quorvane-rankd.service)
mkdir -m 700 "$work/runtime"
if ! XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user "${units[@]}" >"$work/verify.log" 2>&1 ||
    [ -s "$work/verify.log" ]; then
    fail "systemd-analyze verify: $(cat "$work/verify.log")"
fi
for wants in /etc/systemd/user/timers.target.wants /usr/lib/systemd/user/timers.target.wants; do
    [ -e "$wants/quorvane-rankd-update.timer" ] && fail "the timer is enabled in $wants"
done
for wants in /etc/systemd/user/sockets.target.wants /usr/lib/systemd/user/sockets.target.wants; do
    [ -e "$wants/quorvane-rankd.socket" ] && fail "the socket is enabled in $wants"
done
[ "$failures" -eq "$before" ] && echo "PASS systemd units verify"

# The installed launcher under an X server: the real window, a domain typed into it, Start, and the
# result lines taken out as a user does, select all and copy.
before=$failures
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvane-test-bus
unset QUORVANE_RANK_DATA_HOST QT_QPA_PLATFORMTHEME XDG_CURRENT_DESKTOP WAYLAND_DISPLAY
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -u
    /usr/bin/quorvane-launch >"$1/launch.log" 2>&1 &
    launcher=$!
    trap "kill $launcher 2>/dev/null; wait $launcher 2>/dev/null" EXIT
    window=$(timeout 60 xdotool search --sync --name "^Quorvane") || { echo "no window"; exit 1; }
    sleep 0.5
    # The domain list, then Start; a bundled domain with a world and a country rank.
    xdotool mousemove --window "$window" 60 200 click 1 type --delay 20 "miit.gov.cn"
    xdotool mousemove --window "$window" 388 60 click 1
    for _ in $(seq 40); do
        sleep 0.5
        xdotool mousemove --window "$window" 460 250 click 1 key ctrl+a ctrl+c
        sleep 0.2
        xclip -o -selection clipboard >"$1/results" 2>/dev/null
        grep -q "miit.gov.cn" "$1/results" && break
    done
    xdotool key --window "$window" alt+F4 >/dev/null 2>&1
' check "$work" >"$work/window.log" 2>&1
if grep -qE '^miit\.gov\.cn +世界排名:[0-9]+ +中国排名:[0-9]+$' "$work/results" 2>/dev/null; then
    echo "PASS installed launcher: $(cat "$work/results")"
else
    fail "installed launcher gave no ranked line: $(cat "$work/results" "$work/window.log" "$work/launch.log" 2>/dev/null)"
fi

# Removed again: nothing of it is left (the lists a user downloads live in their home).
DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quorvane >"$work/remove.log" 2>&1 || fail "apt-get remove: $(cat "$work/remove.log")"
installed=no
left=$(grep -v '/$' "$work/files" | while read -r f; do [ -e "$f" ] && echo "$f"; done)
[ -z "$left" ] && echo "PASS apt-get remove" || fail "left after removal: $left"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
