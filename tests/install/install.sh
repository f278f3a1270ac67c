#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --install` into a temporary prefix, then the prefix is moved: the installed service still
# finds its bundled lists, the installed launcher still starts the pair, and no installed program
# names a folder of the build machine.
#   install.sh SOURCE_DIR BUILD_DIR STANDIN_WINDOW CHECK_PATHS(yes|no)
set -u
source_dir=$1 build_dir=$2 standin=$3 check_paths=$4
work=$(mktemp -d)
failures=0
service=

# `cmake --install` writes its manifest into the build folder; a developer's own is put back.
manifest=$build_dir/install_manifest.txt
[ -e "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"

cleanup() {
    [ -n "$service" ] && kill "$service" 2>/dev/null && wait "$service" 2>/dev/null
    if [ -e "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

if ! cmake --install "$build_dir" --prefix "$work/first" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL cmake --install"
    exit 1
fi
# The desktop entry names the launcher by its installed path, for its main command and its action,
# and stays valid.
entry=$work/first/share/applications/org.harrowmint.Quorvane.desktop
grep -qxF "Exec=$work/first/bin/quorvane-launch" "$entry" || fail "desktop entry Exec: $(grep '^Exec=' "$entry")"
grep -qxF "Exec=$work/first/bin/quorvane-launch --update-data" "$entry" ||
    fail "desktop entry has no update action: $(grep -A3 'Desktop Action' "$entry")"
grep -qxF "Exec=$work/first/bin/quorvane-launch --export %F" "$entry" ||
    fail "desktop entry has no export action: $(grep -A3 'Desktop Action' "$entry")"
grep -qxF "Actions=UpdateData;ExportRanks;" "$entry" || fail "desktop entry lists no actions"
grep -qxF "StartupNotify=true" "$entry" || fail "desktop entry without StartupNotify"
if command -v desktop-file-validate >/dev/null; then
    out=$(desktop-file-validate "$entry" 2>&1)
    [ -z "$out" ] || fail "installed desktop entry: $out"
fi
# The timer's units: their service named by its installed path, and where systemd looks or, for a
# prefix it does not search, the command that makes it look there said at install time.
before=$failures
units=$work/first/share/systemd/user
grep -qxF "ExecStart=$work/first/bin/quorvane-rankd --update --if-older-than 28" \
    "$units/quorvane-rankd-update.service" || fail "timer unit ExecStart: $(grep -s '^ExecStart=' "$units"/*.service)"
grep -qF "systemctl --user link $units/quorvane-rankd-update.service $units/quorvane-rankd-update.timer" \
    "$work/install.log" || fail "install does not say how systemd finds the units: $(grep -i timer "$work/install.log")"
if command -v systemd-analyze >/dev/null; then
    mkdir -m 700 "$work/runtime"
    if ! MANPATH=$work/first/share/man XDG_RUNTIME_DIR=$work/runtime systemd-analyze verify --user \
        "$units/quorvane-rankd-update.service" "$units/quorvane-rankd-update.timer" >"$work/verify.log" 2>&1 ||
        [ -s "$work/verify.log" ]; then
        fail "systemd-analyze verify: $(cat "$work/verify.log")"
    fi
fi
# Installed into ~/.local, they land in ~/.local/share/systemd/user, which systemd searches.
if cmake --install "$build_dir" --prefix "$work/home/.local" --component Unspecified >"$work/local.log" 2>&1; then
    [ -e "$work/home/.local/share/systemd/user/quorvane-rankd-update.timer" ] ||
        fail "~/.local install: no timer in share/systemd/user"
    grep -q "systemctl --user link" "$work/local.log" && fail "~/.local install asks for a link it does not need"
else
    fail "cmake --install into ~/.local: $(cat "$work/local.log")"
fi
[ "$failures" -eq "$before" ] && echo "PASS timer units where systemd finds them, and valid"

mv "$work/first" "$work/moved"
prefix=$work/moved

for f in bin/quorvane bin/quorvane-rankd bin/quorvane-launch bin/quorvane-export share/quorvane/world.csv \
    share/quorvane/README.md share/applications/org.harrowmint.Quorvane.desktop \
    share/icons/hicolor/scalable/apps/org.harrowmint.Quorvane.svg \
    share/metainfo/org.harrowmint.Quorvane.metainfo.xml; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
done
for size in 16 32 48 64 128 256; do
    [ -e "$prefix/share/icons/hicolor/${size}x${size}/apps/org.harrowmint.Quorvane.png" ] ||
        fail "no ${size}px icon installed"
done

# The moved service serves the bundled lists without being told where they are.
"$prefix/bin/quorvane-rankd" --listen 127.0.0.1:0 >"$work/service.out" 2>"$work/service.err" &
service=$!
address=
for _ in $(seq 200); do
    address=$(sed -n 's/^listening on //p' "$work/service.out")
    [ -n "$address" ] && break
    kill -0 "$service" 2>/dev/null || break
    sleep 0.05
done
if [ -z "$address" ]; then
    fail "the moved service did not start: $(cat "$work/service.err")"
else
    reply=$(timeout 10 bash -c '
        exec 3<>"/dev/tcp/${1%:*}/${1##*:}"
        printf "GET /data?cli=10&dat=snba&url=youtube.com HTTP/1.0\r\n\r\n" >&3
        cat <&3' query "$address" 2>&1)
    grep -q '<POPULARITY [^>]*TEXT="[0-9]' <<<"$reply" || fail "the moved service gave no rank: $reply"
    echo "PASS moved service answers from its bundled lists"
fi
kill "$service" && wait "$service"
service=

# The moved launcher, with a stand-in in the window's place.
cp "$standin" "$prefix/bin/quorvane"
mkdir "$work/standin"
if STANDIN_DIR=$work/standin STANDIN_MODE=exit:0 "$prefix/bin/quorvane-launch" >"$work/launch.out" 2>&1 &&
    grep -q '<POPULARITY [^>]*TEXT="[0-9]' "$work/standin/reply"; then
    echo "PASS moved launcher starts the pair"
else
    fail "moved launcher: $(cat "$work/launch.out" "$work/standin/reply" 2>/dev/null)"
fi

# Debug information and __FILE__ name sources from the checkout, never by the build machine's path.
if [ "$check_paths" = yes ]; then
    before=$failures
    for dir in "$source_dir" "$build_dir"; do
        hits=$(grep -rlF -- "$dir" "$prefix/bin" 2>/dev/null)
        [ -z "$hits" ] || fail "installed programs name $dir: $hits"
    done
    [ "$failures" -eq "$before" ] && echo "PASS no build path in the installed programs"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
