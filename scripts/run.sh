#!/usr/bin/env bash
# Builds the demo (the client with the local service double and the stand-in core) and
# starts it. Run scripts/install-deps.sh first. Sourced, it only defines its functions.

# The folder of the client's single-instance lock, by the client's own rule: $XDG_RUNTIME_DIR
# when it is absolute and this account's own private folder (a real folder, not a link, that
# no other account may enter), else "<data folder>/Orvanel/Runtime", the demo's data folder
# being the client's local application data.
guard_runtime_folder() {
  local data=$1 runtime=${XDG_RUNTIME_DIR:-}
  if [[ $runtime == /* && -d $runtime && ! -L $runtime && -O $runtime ]] &&
    (((8#$(stat -c %a -- "$runtime") & 8#077) == 0)); then
    printf '%s\n' "$runtime"
  else
    printf '%s\n' "$data/Orvanel/Runtime"
  fi
}

# While a client runs (it holds its single-instance lock), a start only brings its window
# forward and needs no display of its own.
client_running() {
  local lock
  lock="$(guard_runtime_folder "$1")/Orvanel.Client.Singleton.lock"
  [ -e "$lock" ] && ! flock -n "$lock" true 2>/dev/null
}

main() {
  set -euo pipefail
  cd "$(dirname "$0")/.."

  # Configuring takes most of a minute and rarely changes anything, so it runs only when the
  # build folder is missing or an input of the configure step (a CMakeLists.txt, a file under
  # cmake/, the presets) is newer than the last configure from here. The build itself is
  # incremental; a CMakeLists.txt changed since is also picked up by the build's own check.
  build=build/demo
  stamp="$build/.run-configured"
  configure_inputs_changed() {
    [ -n "$(find CMakePresets.json CMakeUserPresets.json cmake -newer "$stamp" -print -quit 2>/dev/null)" ] ||
      [ -n "$(find . \( -path ./build -o -path ./.git \) -prune -o -name CMakeLists.txt -newer "$stamp" -print -quit)" ]
  }
  if [ ! -f "$build/build.ninja" ] || [ ! -f "$stamp" ] || configure_inputs_changed; then
    cmake --preset demo >/dev/null
    touch "$stamp"
  fi
  cmake --build --preset demo --target orvanel_demo ${JOBS:+-j "$JOBS"}

  # The web view engine refuses to run as root with its sandbox on.
  if [ "$(id -u)" -eq 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
  fi

  # The demo's data folder: its default, or the last --data it is given (relative to here, as
  # the demo reads it).
  data=build/demo/demo-data
  local previous=""
  for argument in "$@"; do
    [ "$previous" = --data ] && data=$argument
    previous=$argument
  done

  xvfb_pid=""
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && ! client_running "$data"; then
    display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
    export DISPLAY=":$display"
    echo "No display found: the client runs on a virtual X server, DISPLAY=:$display (screenshot: DISPLAY=:$display import -window root shot.png)."
  fi

  status=0
  build/demo/tools/demo/orvanel_demo "$@" || status=$?
  exit "$status"
}

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  main "$@"
fi
