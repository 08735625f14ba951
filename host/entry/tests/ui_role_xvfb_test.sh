#!/usr/bin/env bash
# The real executable under Xvfb with an application library as data/libapp.so (the built
# one in test builds): the window "Orvanel" appears at 800x600 and is the only window of that
# title, and a screenshot of it is kept in the work directory for review; a second start
# exits 0 without a display (so it cannot open a window); without data/libapp.so the
# process exits 1 with one line naming the path. Usage: ui_role_xvfb_test.sh <Orvanel> <application library> <work directory>
# Run on a virtual X server with a 1280x800 screen (scripts/with-xvfb.sh). Each run works in a folder of its own under the
# work directory, so that runs side by side never remove each other's files (a failed run's folder stays); the last
# successful run's screenshot is kept as window.png in the work directory.
set -euo pipefail
executable=$1
library=$2
base=$3
work=$base/run-$$

rm -rf "$work"
mkdir -p "$work/app/data" "$work/bare" "$work/runtime" "$work/appdata"
chmod 700 "$work/runtime"
cp "$executable" "$work/app/Orvanel"
cp "$library" "$work/app/data/libapp.so"
cp "$executable" "$work/bare/Orvanel"
export XDG_RUNTIME_DIR=$work/runtime ORVANEL_LOCAL_APPDATA=$work/appdata
# A test build's application resolves its service from this seed, where nothing answers:
# it never reaches out of the machine. The software scene graph keeps the run light.
export ORVANEL_DEMO_SEED=https://127.0.0.1:9/seed ORVANEL_DEMO_MANIFEST_KEY_ID=none \
    ORVANEL_DEMO_MANIFEST_PUBLIC_KEY=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA QT_QUICK_BACKEND=software

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

"$work/app/Orvanel" >"$work/first.log" 2>&1 &
first=$!
trap 'kill "$first" 2>/dev/null || true' EXIT

info=""
# Up to a minute: a loaded machine starts the engine slowly.
for _ in $(seq 1200); do
    if info=$(xwininfo -name Orvanel 2>/dev/null) && grep -q "IsViewable" <<<"$info"; then break; fi
    kill -0 "$first" 2>/dev/null || fail "the first instance ended: $(cat "$work/first.log")"
    sleep 0.05
done
grep -q "Width: 800$" <<<"$info" || fail "window width: $info"
grep -q "Height: 600$" <<<"$info" || fail "window height: $info"
# Centred in the 1280x800 screen.
grep -q "Absolute upper-left X:  240$" <<<"$info" || fail "window x: $info"
grep -q "Absolute upper-left Y:  100$" <<<"$info" || fail "window y: $info"
# The main window is the only one of that title: Qt's hidden client leader would otherwise
# carry it too, and a look-up by title could pick the wrong window.
titled=$(xwininfo -root -tree | grep -c '"Orvanel":') || true
[ "$titled" -eq 1 ] || fail "windows titled Orvanel: $(xwininfo -root -tree | grep '"Orvanel":')"
if command -v import >/dev/null; then
    sleep 0.5
    import -window root "$work/window.png" || fail "no screenshot"
    mv -f "$work/window.png" "$base/window.png"
fi

status=0
env -u DISPLAY "$work/app/Orvanel" >"$work/second.log" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "second start exited $status: $(cat "$work/second.log")"
kill -0 "$first" 2>/dev/null || fail "the first instance ended after the second start"

status=0
XDG_RUNTIME_DIR=$work/runtime/other
mkdir -m 700 "$XDG_RUNTIME_DIR"
"$work/bare/Orvanel" >"$work/bare.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "without data/libapp.so: exit $status"
expected="Orvanel: cannot load the application library $work/bare/data/libapp.so"
[ "$(cat "$work/bare.log")" = "$expected" ] || fail "without data/libapp.so: $(cat "$work/bare.log")"
kill "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
rm -rf "$work"
echo "ok"
