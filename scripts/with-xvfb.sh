#!/usr/bin/env bash
# Runs a command on a virtual X server of its own: with-xvfb.sh [-s "SERVER ARGS"] COMMAND...
# The server picks a free display number itself (-displayfd), so that any number of runs side
# by side never race for one, as "xvfb-run -a" does when two runs test the same number before
# either takes it. The server ends with the command; the command's exit status is returned.
set -euo pipefail
server_args="-screen 0 1280x800x24"
if [ "${1:-}" = "-s" ]; then
    server_args=$2
    shift 2
fi
[ $# -gt 0 ] || {
    echo "usage: with-xvfb.sh [-s \"SERVER ARGS\"] COMMAND..." >&2
    exit 2
}
folder=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$folder"
}
trap cleanup EXIT
# shellcheck disable=SC2086 # the server's arguments are words
Xvfb -displayfd 3 -nolisten tcp $server_args 3>"$folder/display" 2>"$folder/server.log" &
server=$!
# The number is written once the server accepts connections; a minute for a loaded machine.
for _ in $(seq 1200); do
    [ -s "$folder/display" ] && break
    kill -0 "$server" 2>/dev/null || {
        echo "with-xvfb.sh: the X server ended: $(cat "$folder/server.log")" >&2
        exit 1
    }
    sleep 0.05
done
[ -s "$folder/display" ] || {
    echo "with-xvfb.sh: the X server did not start within a minute" >&2
    exit 1
}
status=0
DISPLAY=":$(head -n1 "$folder/display")" "$@" || status=$?
# A failed command's report says how the server fared, for failures seen only under load.
if [ "$status" -ne 0 ]; then
    state="still ran"
    kill -0 "$server" 2>/dev/null || state="had ended"
    echo "with-xvfb.sh: the command failed on display :$(head -n1 "$folder/display"); the X server $state; its log: $(cat "$folder/server.log")" >&2
fi
exit "$status"
