#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Stands in for the window under the launcher: records its own and the service's process ids and the
# service's reply for a bundled domain into $STANDIN_DIR, then does what $STANDIN_MODE says:
#   exit:N  exit with code N
#   wait    sleep until killed
#   close   exit 0 once the file $STANDIN_DIR/close exists
set -u
dir=$STANDIN_DIR
echo $$ >"$dir/window.pid.tmp" && mv "$dir/window.pid.tmp" "$dir/window.pid"
# The service is the launcher's other child.
for pid in $(cat "/proc/$PPID/task/$PPID/children"); do
    [ "$pid" != $$ ] && echo "$pid" >"$dir/service.pid"
done
echo "$QUORVANE_RANK_DATA_HOST" >"$dir/host"
timeout 10 bash -c '
    exec 3<>"/dev/tcp/${1%:*}/${1##*:}"
    printf "GET /data?cli=10&dat=snba&url=youtube.com HTTP/1.0\r\n\r\n" >&3
    cat <&3' query "$QUORVANE_RANK_DATA_HOST" >"$dir/reply" 2>&1
touch "$dir/ready"

case $STANDIN_MODE in
    exit:*) exit "${STANDIN_MODE#exit:}" ;;
    wait) exec sleep 600 ;;
    close)
        while [ ! -e "$dir/close" ]; do sleep 0.05; done
        exit 0
        ;;
esac
