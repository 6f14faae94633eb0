#!/usr/bin/env bash
# The vault's disk full, run inside scripts/with-relay as root: the installation lives on a small
# tmpfs that the test fills. Sending fails with a clear error and exit status 1; a message that
# was waiting on the device is not lost; once there is space again the vault opens, the waiting
# message goes out and sending works. Without root (or mounts) the test reports itself skipped.
#   disk_full_test.sh CLI-BINARY
source "$(dirname "${BASH_SOURCE[0]}")/two_installations.sh"

home="$work/alice"
mkdir -p "$home"
if [ "$(id -u)" -ne 0 ] || ! mount -t tmpfs -o size=24m,mode=0700 tmpfs "$home" 2>/dev/null; then
  echo "skipped: a small file system for the vault needs root and mounts"
  exit 77
fi
trap 'umount "$home" 2>/dev/null || true; cleanup' EXIT

as alice network direct >/dev/null
room=$(json alice create-room "Disk" | jq -r .id)
json alice send "$room" "before the disk filled" >/dev/null
# A message that waits on the device (written in offline mode) when the disk fills up.
as alice network offline >/dev/null
queued=$(json alice send "$room" "waiting when the disk filled" | jq -r .id)
as alice network direct >/dev/null
on_relay() { psql -X -A -t "$QUILLMERE_RELAY_DB" -c "select count(*) from public.messages where id = '$queued'"; }
[ "$(on_relay)" = 0 ] || fail "the waiting message went out before the disk filled"

fill() { dd if=/dev/zero of="$home/filler" bs=64k status=none 2>/dev/null || true; }
fill
[ "$(df --output=avail "$home" | tail -n1 | tr -d ' ')" -lt 64 ] || fail "the disk did not fill"
if as alice --json send "$room" "written to a full disk" >"$work/full.out" 2>"$work/full.err"; then
  fail "a send on a full disk succeeded: $(cat "$work/full.out")"
fi
echo "a send on a full disk: $(cat "$work/full.out" "$work/full.err")"
jq -e '.error.message | test("full|space"; "i")' "$work/full.out" >/dev/null ||
  fail "the error does not say that the disk is full: $(cat "$work/full.out" "$work/full.err")"

rm -f "$home/filler"
# The vault opens; nothing stored before is lost; the waiting message goes out.
listed() { json alice open "$room" | jq -r --arg t "$1" '.entries[] | select(.text == $t) | .state'; }
[ "$(listed "before the disk filled")" = sent ] || fail "after the disk was full: $(json alice open "$room")"
went_out() { [ "$(listed "waiting when the disk filled")" = sent ]; }
eventually 30 went_out || fail "the waiting message: $(json alice open "$room")"
[ "$(on_relay)" = 1 ] || fail "the waiting message is not on the relay once"
json alice send "$room" "after the disk had space again" >/dev/null
[ "$(listed "after the disk had space again")" = sent ] || fail "sending after the disk had space: $(json alice open "$room")"
echo ok
