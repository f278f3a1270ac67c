#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program ends with exit code 0, promptly, by each way a user closes it, also while its
# queries hang at a peer that never answers; its fixed frame is offered as fixed to the window
# manager. Runs under an X server (xvfb-run).
#   exit_paths.sh QUORVANE EXITDRIVER
set -u
app=$1
driver=$2
title="Quorvane1.0.20130328"
failures=0

# Where the controls sit inside the window (client coordinates).
exit_button="650 435"
domain_list="60 200"
start_button="388 60"

expect_exit() {
    local name=$1 pid=$2 limit_tenths=$3
    for _ in $(seq "$limit_tenths"); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "FAIL $name: still running after $((limit_tenths / 10)).$((limit_tenths % 10)) s"
        kill -9 "$pid"
        wait "$pid" 2>/dev/null
        failures=$((failures + 1))
        return
    fi
    wait "$pid"
    local rc=$?
    if [ "$rc" -eq 0 ]; then
        echo "PASS $name"
    else
        echo "FAIL $name: exit code $rc"
        failures=$((failures + 1))
    fi
}

case_run() {
    local name=$1; shift
    "$app" "${app_args[@]}" &
    local pid=$!
    if ! "$driver" "$title" "$@"; then
        echo "FAIL $name: could not drive the window"
        kill -9 "$pid"
        failures=$((failures + 1))
        return
    fi
    expect_exit "$name" "$pid" 50
}

app_args=()
# A window of fixed size offers the window manager no resizing, handle or maximise button.
case_run "fixed frame" fixed-frame close
case_run "exit button" click $exit_button
case_run "close request" close
# The program reads no command line, Qt's own options included: with them the window still has
# its caption (not the one -qwindowtitle names) and closes as ever.
app_args=(-qwindowtitle Changed -reverse -stylesheet /nonexistent.qss -platform none)
case_run "command line ignored" close
app_args=()

# A run whose queries all hang: the window must still close at once.
peer_out=$(mktemp)
"$driver" listen 30 >"$peer_out" &
peer=$!
for _ in $(seq 50); do [ -s "$peer_out" ] && break; sleep 0.1; done
export QUORVANE_RANK_DATA_HOST=$(head -n1 "$peer_out")
"$app" &
pid=$!
if "$driver" "$title" click $domain_list type $'a.example\nb.example\nc.example\n' \
    click 340 61 type 3 click $start_button; then
    # Closed once a query hangs at the peer, however long a loaded machine takes to send one.
    for _ in $(seq 300); do
        grep -q '^connection' "$peer_out" && break
        sleep 0.1
    done
    if ! grep -q '^connection' "$peer_out"; then
        echo "FAIL close during a hanging run: no query reached the peer"
        failures=$((failures + 1))
    fi
    start=$(date +%s%N)
    "$driver" "$title" close
    expect_exit "close during a hanging run" "$pid" 20
    echo "closed after $(( ($(date +%s%N) - start) / 1000000 )) ms"
else
    echo "FAIL close during a hanging run: could not drive the window"
    kill -9 "$pid"
    failures=$((failures + 1))
fi
kill "$peer" 2>/dev/null
rm -f "$peer_out"

# A run whose 50 queries each get a reply with a RANK value of a million characters: the window
# must not freeze over them, and still closes at once.
peer_out=$(mktemp)
"$driver" listen 60 1000000 >"$peer_out" &
peer=$!
for _ in $(seq 50); do [ -s "$peer_out" ] && break; sleep 0.1; done
export QUORVANE_RANK_DATA_HOST=$(head -n1 "$peer_out")
"$app" &
pid=$!
if "$driver" "$title" click $domain_list type "$(printf 'd%d.example\n' $(seq 50))" \
    click 340 61 type 50 click $start_button wait-ms 1500; then
    # All 50 at once is the point, not how soon they come: a slow (sanitised, loaded) build may take
    # longer to open them.
    for _ in $(seq 300); do
        [ "$(grep -c '^connection' "$peer_out")" -ge 50 ] && break
        sleep 0.1
    done
    if [ "$(grep -c '^connection' "$peer_out")" -lt 50 ]; then
        echo "FAIL exit button after huge replies: $(grep -c '^connection' "$peer_out") queries reached the peer"
        failures=$((failures + 1))
    fi
    start=$(date +%s%N)
    "$driver" "$title" click $exit_button
    expect_exit "exit button after huge replies" "$pid" 10
    echo "closed after $(( ($(date +%s%N) - start) / 1000000 )) ms"
else
    echo "FAIL exit button after huge replies: could not drive the window"
    kill -9 "$pid"
    failures=$((failures + 1))
fi
kill "$peer" 2>/dev/null
rm -f "$peer_out"

echo "$((6 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
