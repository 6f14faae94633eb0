# Sourced by the CLI tests: a fresh installation in a temporary HOME (removed at exit) whose
# relay address refuses at once, and the helpers below. $1 of the test is the CLI binary.
set -euo pipefail
cli=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home QUILLMERE_RELAY_URL=http://127.0.0.1:9
unset USERPROFILE APPDATA XDG_DATA_HOME

fail() { echo "FAIL: $*"; exit 1; }

# expect STATUS ARGS...: runs the CLI with nothing on standard input, checks the exit status and
# leaves standard output in $out and standard error in $err.
expect() {
  local want=$1; shift
  set +e
  "$cli" "$@" >"$home/out" 2>"$home/err" </dev/null
  local got=$?
  set -e
  out=$(cat "$home/out"); err=$(cat "$home/err")
  [ "$got" = "$want" ] || fail "quillmere-cli $* exited $got, wanted $want; stdout: $out; stderr: $err"
}
