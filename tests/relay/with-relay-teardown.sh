#!/usr/bin/env bash
# scripts/with-relay leaves no process and no folder behind: after a command that succeeds, one
# that fails, an interrupt, and a SIGKILL of the script itself (its watcher tears down).
set -euo pipefail
with_relay=$1
tmp=$(mktemp -d)
chmod 0711 "$tmp"  # the cluster may run as the postgres user, which must reach its folder
export QM_RELAY_TMP=$tmp
trap 'rm -rf "$tmp"' EXIT
failures=0

# Processes started for a run all mention its folder under $tmp on their command line.
leftovers() {
  pgrep -af -- "$tmp" | grep -v -e "pgrep" -e "with-relay-teardown" || true
  find "$tmp" -mindepth 1 -maxdepth 1 -name 'quillmere-relay.*' || true
}
expect_clean() {  # $1 what, waits up to 20 s
  for _ in $(seq 40); do
    [ -z "$(leftovers)" ] && { echo "ok: $1 left nothing behind"; return; }
    sleep 0.5
  done
  echo "FAIL: $1 left:"; leftovers
  failures=$((failures + 1))
}
expect_status() {  # $1 what, $2 expected, $3 actual
  if [ "$2" = "$3" ]; then echo "ok: $1 exits with $3"; else echo "FAIL: $1 exited $3, expected $2"; failures=$((failures + 1)); fi
}

set +e
"$with_relay" sh -c 'test -n "$QUILLMERE_RELAY_URL" && test -n "$QUILLMERE_RELAY_KEY" && test -n "$QUILLMERE_CLIENT_KEYCARD"'
expect_status "a succeeding command" 0 $?
expect_clean "a succeeding command"

"$with_relay" sh -c 'exit 7'
expect_status "a failing command" 7 $?
expect_clean "a failing command"

# Job control gives background jobs default signal handling (a plain script starts them with
# SIGINT ignored).
set -m
for signal in INT TERM KILL; do
  rm -f "$tmp/ready"
  "$with_relay" bash -c 'echo ready > "$1"; while :; do sleep 0.2; done' _ "$tmp/ready" &
  pid=$!
  for _ in $(seq 200); do [ -f "$tmp/ready" ] && break; sleep 0.1; done
  [ -f "$tmp/ready" ] || { echo "FAIL: relay for $signal did not start"; failures=$((failures + 1)); }
  kill -"$signal" "$pid"
  for _ in $(seq 300); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: with-relay ignored SIG$signal"; failures=$((failures + 1)); kill -KILL "$pid"
  fi
  wait "$pid" 2>/dev/null
  expect_clean "SIG$signal to with-relay"
done
set -e

if [ "$failures" -ne 0 ]; then
  echo "with-relay teardown: $failures check(s) failed"
  exit 1
fi
echo "with-relay teardown: all checks passed"
