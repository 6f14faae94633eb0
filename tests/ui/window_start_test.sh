#!/usr/bin/env bash
# quillmere starts offscreen: on a fresh profile the window opens and the container initialises
# beside it; with an unreadable secure store the start-up crash is logged and the process stays
# up with the fatal page instead of exiting.
set -euo pipefail
app=$1
home=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen QUILLMERE_LOG=stderr
unset USERPROFILE APPDATA XDG_DATA_HOME
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# Waits up to 30 s for a line in the log.
wait_for() {
  for _ in $(seq 300); do
    grep -q "$1" "$home/log" && return 0
    kill -0 "$pid" 2>/dev/null || { echo "quillmere exited early"; cat "$home/log"; exit 1; }
    sleep 0.1
  done
  echo "never logged: $1"; cat "$home/log"; exit 1
}

"$app" 2>"$home/log" &
pid=$!
wait_for "DatabaseService: Warmup complete."
if grep -q "CRASH DURING STARTUP" "$home/log"; then echo "fresh start crashed"; cat "$home/log"; exit 1; fi
kill "$pid"; wait "$pid" 2>/dev/null || true; pid=

echo '{"format":' >"$home/.local/share/Quillmere/secure_store.json"
"$app" 2>"$home/log" &
pid=$!
wait_for "Main: CRASH DURING STARTUP: "
# The fatal page keeps the process running: it must still be there a moment later.
sleep 1
kill -0 "$pid" 2>/dev/null || { echo "the fatal page did not keep the process up"; exit 1; }
echo ok
