#!/usr/bin/env bash
# quillmere-cli room commands without a relay: local rooms work end to end (create, send, open,
# watch, colours, order, removal), rooms are named by id or unique name, and offline mode keeps
# messages of a relay room on the device until the pending limit refuses more.
source "$(dirname "$0")/cli_test_lib.sh"

expect 0 create-room --json Notes --local
notes=$(jq -r .id <<<"$out")
[ "$(jq -r .status <<<"$out")" = FullyOffline ] || fail "a --local room is FullyOffline: $out"
expect 0 create-room --json Diary --local
diary=$(jq -r .id <<<"$out")
expect 0 rooms --json
[ "$(jq '.rooms | length' <<<"$out")" = 2 ] || fail "two rooms listed: $out"
jq -e '.rooms[] | select(has("relay_secret"))' <<<"$out" >/dev/null && fail "a relay secret is shown: $out"

# Messages of a local room are stored complete and shown oldest first.
expect 0 send --json Notes "first note"
[ "$(jq -r .state <<<"$out")" = sent ] || fail "a local message is complete once stored: $out"
expect 0 send "$notes" "second note"
expect 1 open --json NoSuchRoom
[ "$(jq -r .error.code <<<"$out")" = room_not_found ] || fail "unknown room: $out"
upper=$(tr a-f A-F <<<"$notes")
expect 0 open --json "$upper"
[ "$(jq -r '[.entries[].text] | join(",")' <<<"$out")" = "first note,second note" ] || fail "timeline order: $out"
[ "$(jq -r .access <<<"$out")" = granted ] || fail "a local room needs no relay: $out"

# watch shows what is there and stops after --for, or at the --until text.
expect 0 watch Notes --for 0.5
grep -q "me: first note (sent)" <<<"$out" || fail "watch shows the entries: $out"
expect 0 watch --json Notes --until "second note" --for 30
[ "$(jq -rs 'map(select(.event == "entry")) | length' <<<"$out")" = 2 ] || fail "watch --json lines: $out"

# SIGINT and SIGTERM end a watch cleanly.
for signal in INT TERM; do
  "$cli" watch Notes >"$home/watch.out" 2>"$home/watch.err" </dev/null &
  watcher=$!
  for _ in $(seq 200); do grep -q Watching "$home/watch.err" && break; sleep 0.05; done
  kill -"$signal" "$watcher"
  status=0; wait "$watcher" || status=$?
  [ "$status" = 0 ] || fail "watch ended by SIG$signal with $status: $(cat "$home/watch.err")"
  grep -q "first note" "$home/watch.out" || fail "watch printed before SIG$signal"
done

# Colours and order.
expect 0 colors --json Notes --sender '#112233'
[ "$(jq -r .sender_color <<<"$out")" = "#FF112233" ] || fail "sender colour: $out"
[ "$(jq -r .receiver_color <<<"$out")" = default ] || fail "receiver colour kept: $out"
expect 2 colors Notes --sender blue
expect 0 reorder --json Diary Notes
[ "$(jq -r '.order | join(",")' <<<"$out")" = "$diary,$notes" ] || fail "order: $out"
expect 2 reorder Notes Notes

# Names must be unique to be used; ids always work.
expect 0 create-room Notes --local
expect 1 send --json Notes "which one?"
[ "$(jq -r .error.code <<<"$out")" = ambiguous_room ] || fail "ambiguous name: $out"
expect 0 remove "$notes"
expect 0 send Notes "now unique"

# Usage errors.
expect 2 send Notes
expect 2 watch Notes --for soon
expect 2 create-room
expect 2 rooms extra

# A relay room needs a network choice; once offline, messages wait on the device and the
# pending limit refuses more; a room created while offline is local.
expect 1 create-room --json Relay
[ "$(jq -r .error.code <<<"$out")" = no_network_choice ] || fail "no network choice: $out"
expect 0 network direct
expect 1 create-room --json Relay  # the relay address refuses: stored, not published yet
[ "$(jq -r .error.code <<<"$out")" = relay_unreachable ] || fail "unreachable relay: $out"
expect 0 rooms --json
[ "$(jq -r '.rooms[] | select(.name == "Relay") | .status' <<<"$out")" = Offline ] || fail "the relay room is kept: $out"
expect 0 network offline
expect 0 create-room --json Offline
[ "$(jq -r .status <<<"$out")" = FullyOffline ] || fail "created while offline: $out"
expect 1 open Relay
grep -q "requires an active internet connection" <<<"$err" || fail "open while offline: $err"
for i in $(seq 25); do
  expect 0 send --json Relay "waiting $i"
  [ "$(jq -r .state <<<"$out")" = waiting ] || fail "message $i while offline: $out"
done
expect 1 send --json Relay "one too many"
[ "$(jq -r .error.message <<<"$out")" = "Offline message limit reached." ] || fail "pending limit: $out"
expect 0 send Offline "a local room still works"
echo ok
