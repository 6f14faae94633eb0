# Sourced by the CLI tests that run several installations against the relay of scripts/with-relay:
# one HOME per installation under a temporary folder (removed at exit, with a host still running
# and whatever the test adds to $cleanup_pids), and the helpers below. $1 of the test is the CLI.
set -euo pipefail
cli=$1
work=$(mktemp -d)
host_pid=
cleanup_pids=()
cleanup() {
  if [ -n "$host_pid" ]; then kill "$host_pid" 2>/dev/null || true; fi
  for pid in "${cleanup_pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
unset USERPROFILE APPDATA XDG_DATA_HOME
export QUILLMERE_ADDRESS_ECHO_URLS=

fail() { echo "FAIL: $*" >&2; exit 1; }
as() { local who=$1; shift; HOME="$work/$who" "$cli" "$@"; }
# json WHO ARGS...: the command's JSON result; a failure stops the test with its output.
json() {
  local who=$1; shift
  as "$who" --json "$@" 2>"$work/$who.err" || fail "$who $*: $(cat "$work/$who.err")"
}
source "$(dirname "${BASH_SOURCE[0]}")/../support/eventually.sh"

# host WHO ROOM: starts hosting in the background and sets $code once the code is shown.
host() {
  as "$1" --json host "$2" >"$work/host.out" 2>"$work/host.err" &
  host_pid=$!
  code=
  eventually 30 code_shown_or_host_ended || true
  [ -n "$code" ] || fail "no join code: $(cat "$work/host.out" "$work/host.err")"
}
# Sets $code from the host's output; true once it is there or the host has ended without one.
code_shown_or_host_ended() {
  code=$(sed -n 's/^join code: //p' "$work/host.err" | head -n1)
  [ -n "$code" ] || ! kill -0 "$host_pid" 2>/dev/null
}
# host_done: waits for the host and sets $hosted to its result.
host_done() {
  wait "$host_pid" || fail "host: $(cat "$work/host.out" "$work/host.err")"
  host_pid=
  hosted=$(cat "$work/host.out")
}
