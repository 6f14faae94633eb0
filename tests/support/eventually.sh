# Sourced by shell tests: waits for a condition with a deadline instead of a fixed pause.
# eventually SECONDS COMMAND...: runs COMMAND until it succeeds (status 0) or SECONDS have
# passed; the status is then COMMAND's last one. The short pause between tries only paces the
# polling; the deadline, not the pause, decides how long a test may wait.
eventually() {
  local limit=$1; shift
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || { "$@"; return; }
    sleep 0.05
  done
}
