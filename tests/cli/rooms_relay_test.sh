#!/usr/bin/env bash
# quillmere-cli room commands against the relay of scripts/with-relay: a created room is
# published and joined, a sent message is stored by the relay, watch follows it, and removing
# the room makes the relay forget this device's membership.
set -euo pipefail
cli=$1
[ -n "${QUILLMERE_RELAY_DB:-}" ] || { echo "needs scripts/with-relay"; exit 1; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
unset USERPROFILE APPDATA XDG_DATA_HOME
fail() { echo "FAIL: $*"; exit 1; }
sql() { psql "$QUILLMERE_RELAY_DB" -q -A -t -c "$1"; }

"$cli" network direct >/dev/null
created=$("$cli" --json create-room Lounge)
room=$(jq -r .id <<<"$created")
[ "$(jq -r .status <<<"$created")" = Offline ] || fail "a new relay room: $created"
[ "$(sql "select count(*) from qm_private.room_members where room_id = '$room'")" = 1 ] || fail "published with this device"

sent=$("$cli" --json send Lounge "hello relay")
[ "$(jq -r .state <<<"$sent")" = sent ] || fail "the relay stores the message: $sent"
id=$(jq -r .id <<<"$sent")
[ "$(sql "select count(*) from public.messages where room_id = '$room' and payload->'event'->>'id' = '$id'")" = 1 ] ||
  fail "one row on the relay"

watched=$("$cli" --json watch Lounge --until "hello relay" --for 20)
[ "$(jq -rs 'map(select(.event == "entry" and .text == "hello relay")) | .[0].state' <<<"$watched")" = sent ] ||
  fail "watch shows the sent message: $watched"

opened=$("$cli" --json open "$room")
[ "$(jq -r .access <<<"$opened")" = granted ] || fail "the relay grants access to a member: $opened"

"$cli" remove Lounge >/dev/null
[ "$(sql "select count(*) from qm_private.room_members where room_id = '$room'")" = 0 ] || fail "the relay forgot the member"
[ "$("$cli" --json rooms | jq '.rooms | length')" = 0 ] || fail "the room is gone here"
echo ok
