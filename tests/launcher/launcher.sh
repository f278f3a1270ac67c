#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The launcher starts the service and the window as a pair and leaves nothing behind: its exit code
# is the window's, the service is gone after the window closes or is killed, nothing survives the
# launcher's own death, and two launches at once each get their own working service.
#   launcher.sh LAUNCHER RANKD WINDOW STANDIN
set -u
launcher=$1 rankd=$2 window=$3 standin=$4
work=$(mktemp -d)
failures=0
pids=()

cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    for f in "$work"/*/*.pid; do [ -e "$f" ] && kill -9 "$(cat "$f")" 2>/dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT

# The launcher looks for both programs next to itself: a copy of it, the real service (a link, which
# still finds its data next to its real place) and the stand-in window or the real one.
mkdir "$work/bin" "$work/real"
cp "$launcher" "$work/bin/quorvane-launch"
cp "$launcher" "$work/real/quorvane-launch"
ln -s "$rankd" "$work/bin/quorvane-rankd"
ln -s "$rankd" "$work/real/quorvane-rankd"
cp "$standin" "$work/bin/quorvane"
ln -s "$window" "$work/real/quorvane"

fail() {
    echo "FAIL $*"
    failures=$((failures + 1))
}

# Alive means running: a zombie that no one has reaped yet counts as gone.
alive() {
    [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

# Waits up to five seconds for a process to be gone.
gone() {
    for _ in $(seq 100); do
        alive "$1" || return 0
        sleep 0.05
    done
    return 1
}

wait_for_file() {
    for _ in $(seq 400); do
        [ -e "$1" ] && return 0
        sleep 0.05
    done
    return 1
}

# launch NAME MODE [BIN]: starts the launcher with its own stand-in folder; sets $launched.
launch() {
    local name=$1 mode=$2 bin=${3:-$work/bin}
    mkdir "$work/$name"
    STANDIN_DIR="$work/$name" STANDIN_MODE=$mode "$bin/quorvane-launch" >"$work/$name/out" 2>&1 &
    launched=$!
    pids+=("$launched")
}

# The stand-in reached its own service, which answered the bundled domain with a rank.
check_service_answered() {
    local name=$1
    wait_for_file "$work/$name/ready" || { fail "$name: the window did not start"; return 1; }
    grep -q '<POPULARITY [^>]*TEXT="[0-9]' "$work/$name/reply" ||
        fail "$name: the service gave no rank: $(cat "$work/$name/reply" "$work/$name/out")"
}

check_gone() {
    local name=$1 what=$2
    local pid
    pid=$(cat "$work/$name/$what.pid" 2>/dev/null) || { fail "$name: no $what process recorded"; return; }
    gone "$pid" || fail "$name: the $what is still running"
}

# Exit code and a normal close.
for code in 0 3; do
    before=$failures
    name=exit$code
    launch $name exit:$code
    wait "$launched"
    rc=$?
    check_service_answered $name
    [ "$rc" -eq "$code" ] || fail "$name: exit code $rc, expected $code"
    check_gone $name service
    [ "$failures" -eq "$before" ] && echo "PASS window exits with $code"
done

# The window is killed: the launcher reports it and stops the service.
before=$failures
launch killed wait
check_service_answered killed
kill -9 "$(cat "$work/killed/window.pid")"
wait "$launched"
rc=$?
[ "$rc" -eq 137 ] || fail "killed window: exit code $rc, expected 137"
check_gone killed service
[ "$failures" -eq "$before" ] && echo "PASS window killed"

# The launcher is killed: the window and the service end with it.
before=$failures
launch orphaned wait
check_service_answered orphaned
kill -9 "$launched"
wait "$launched" 2>/dev/null
check_gone orphaned window
check_gone orphaned service
[ "$failures" -eq "$before" ] && echo "PASS launcher killed"

# Two launches at once, each with its own service.
before=$failures
launch first close
first=$launched
launch second close
second=$launched
check_service_answered first
check_service_answered second
[ "$(cat "$work/first/host")" != "$(cat "$work/second/host")" ] || fail "two launches share one service"
touch "$work/first/close" "$work/second/close"
wait "$first" || fail "first launch: exit code $?"
wait "$second" || fail "second launch: exit code $?"
check_gone first service
check_gone second service
[ "$failures" -eq "$before" ] && echo "PASS two launches at once"

# Arguments go to the service; one it refuses ends the launch with its exit code, and no window opens.
before=$failures
mkdir "$work/refused"
STANDIN_DIR=$work/refused STANDIN_MODE=exit:0 timeout 60 "$work/bin/quorvane-launch" --no-such-option \
    >"$work/refused/out" 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "refused arguments: exit code $rc, expected 2: $(cat "$work/refused/out")"
[ ! -e "$work/refused/window.pid" ] || fail "refused arguments: the window was started"
[ "$failures" -eq "$before" ] && echo "PASS service arguments"

# A bad settings line: the launcher shows why (its dialog, which stays until the user chooses),
# says so on standard error too, and opens no window; killed, it leaves nothing running.
before=$failures
mkdir -p "$work/badconf/config/quorvane"
printf 'prefer-country = China\n' >"$work/badconf/config/quorvane/rankd.conf"
XDG_CONFIG_HOME=$work/badconf/config STANDIN_DIR=$work/badconf STANDIN_MODE=exit:0 \
    "$work/bin/quorvane-launch" >"$work/badconf/out" 2>&1 &
badconf=$!
pids+=("$badconf")
for _ in $(seq 400); do
    grep -q 'the rank service could not start; the dialog says why' "$work/badconf/out" && break
    alive "$badconf" || break
    sleep 0.05
done
grep -q 'rankd.conf:1: prefer-country China: expected' "$work/badconf/out" ||
    fail "bad settings: no reason on standard error: $(cat "$work/badconf/out")"
grep -q 'the dialog says why' "$work/badconf/out" || fail "bad settings: no dialog: $(cat "$work/badconf/out")"
alive "$badconf" || fail "bad settings: the launcher did not wait for the user"
[ ! -e "$work/badconf/window.pid" ] || fail "bad settings: the window was started"
kill -TERM "$badconf"
gone "$badconf" || fail "bad settings: the launcher outlived SIGTERM"
[ -z "$(pgrep -f "$work/bin/quorvane-rankd")" ] || fail "bad settings: a service is left running"
[ "$failures" -eq "$before" ] && echo "PASS bad settings shown, not a silent exit"

# Without a display Qt cannot open a window: the launcher says what it can instead of aborting.
before=$failures
mkdir "$work/nodisplay"
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY STANDIN_DIR=$work/nodisplay STANDIN_MODE=exit:0 \
    timeout 60 "$work/bin/quorvane-launch" --bogus >"$work/nodisplay/bogus" 2>&1
rc=$?
[ "$rc" -eq 2 ] || fail "no display, --bogus: exit code $rc, expected 2: $(cat "$work/nodisplay/bogus")"
grep -qx 'quorvane-rankd: unknown argument --bogus' "$work/nodisplay/bogus" ||
    fail "no display, --bogus: no usage error: $(cat "$work/nodisplay/bogus")"
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY STANDIN_DIR=$work/nodisplay STANDIN_MODE=exit:0 \
    timeout 60 "$work/bin/quorvane-launch" >"$work/nodisplay/plain" 2>&1
rc=$?
[ "$rc" -eq 1 ] || fail "no display: exit code $rc, expected 1: $(cat "$work/nodisplay/plain")"
grep -q 'quorvane-launch: no display to open the window on' "$work/nodisplay/plain" ||
    fail "no display: not said: $(cat "$work/nodisplay/plain")"
[ ! -e "$work/nodisplay/window.pid" ] || fail "no display: the window was started"
[ "$failures" -eq "$before" ] && echo "PASS no display: a usage error and exit codes, no abort"

# The real window, ended by a signal as the session ends it.
before=$failures
launch real none "$work/real"
realpid=$launched
windowpid=
for _ in $(seq 400); do
    for pid in $(cat "/proc/$realpid/task/$realpid/children" 2>/dev/null); do
        case $(cat "/proc/$pid/comm" 2>/dev/null) in
            quorvane) windowpid=$pid ;;
            quorvane-rankd) echo "$pid" >"$work/real/service.pid" ;;
        esac
    done
    [ -n "$windowpid" ] && break
    sleep 0.05
done
if [ -z "$windowpid" ]; then
    fail "real window: not started: $(cat "$work/real/out")"
else
    echo "$windowpid" >"$work/real/window.pid"
    kill -TERM "$windowpid"
    wait "$realpid"
    rc=$?
    [ "$rc" -eq 143 ] || fail "real window: exit code $rc, expected 143"
    check_gone real service
fi
[ "$failures" -eq "$before" ] && echo "PASS real window"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
