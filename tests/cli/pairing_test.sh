#!/usr/bin/env bash
# Pairing through the CLI, run inside scripts/with-relay: two installations pair by code and SAS,
# chat both ways with acknowledgements, the guest restores the host's earlier messages; a wrong
# code is refused; a kick deletes the guest's room, re-keys the host's and lets a new guest in.
#   pairing_test.sh CLI-BINARY
source "$(dirname "${BASH_SOURCE[0]}")/two_installations.sh"

for who in alice bob carol; do mkdir -p "$work/$who"; as "$who" network direct >/dev/null; done
room=$(json alice create-room "Pairing" | jq -r .id)
json alice send "$room" "written before bob joined" >/dev/null
json alice send "$room" "and a second one" >/dev/null

# A code nobody issued: refused with the relay's words, nothing stored.
if as bob --json join "2345-6789-ABCD" >"$work/wrong.out" 2>/dev/null; then fail "a wrong code was accepted"; fi
jq -e '.error.code == "invalid_code" and .error.message == "The join code you entered is invalid or has expired."' \
  "$work/wrong.out" >/dev/null || fail "wrong code: $(cat "$work/wrong.out")"
[ "$(json bob rooms | jq '.rooms | length')" = 0 ] || fail "a refused join left a room"

host alice "$room"
[[ "$code" =~ ^[2-9A-HJKMNP-TV-Z]{4}-[2-9A-HJKMNP-TV-Z]{4}-[2-9A-HJKMNP-TV-Z]{4}$ ]] || fail "code form: $code"
joined=$(as bob --json join "$(tr 'A-Z' 'a-z' <<<"$code")" --confirm-sas 2>"$work/join.err") ||
  fail "join: $joined $(cat "$work/join.err")"
host_done

# The same SAS on both sides; each names the other as peer; one key.
sas=$(jq -r .sas <<<"$hosted")
[[ "$sas" =~ ^[0-9]{6}$ ]] || fail "SAS form: $sas"
[ "$(jq -r .sas <<<"$joined")" = "$sas" ] || fail "SAS differ: $hosted / $joined"
grep -q "^SAS: $sas" "$work/join.err" || fail "the guest did not show the SAS before confirming"
[ "$(jq -r .id <<<"$joined")" = "$room" ] || fail "guest room: $joined"
[ "$(jq -r .room_key_ref <<<"$joined")" = "$(jq -r .room_key_ref <<<"$hosted")" ] || fail "key refs differ"
host_peer=$(jq -r .peer_id <<<"$hosted")
guest_peer=$(jq -r .peer_id <<<"$joined")
[ "$host_peer" != null ] && [ "$guest_peer" != null ] && [ "$host_peer" != "$guest_peer" ] ||
  fail "peers: host $host_peer guest $guest_peer"

# History came from alice; both rooms end synced with each other.
bob_texts() { json bob open "$room" | jq -r '.entries[].text'; }
grep -q "written before bob joined" <<<"$(bob_texts)" || fail "history not restored: $(bob_texts)"
status_is() { [ "$(json "$1" open "$room" | jq -r .status)" = "$2" ]; }
eventually 20 status_is alice Synced || fail "alice's room is not Synced"
eventually 20 status_is bob Synced || fail "bob's room is not Synced"

# Messages both ways, each acknowledged by the other side.
json alice send "$room" "hello bob" >/dev/null
json bob send "$room" "hello alice" >/dev/null
has_text() { json "$1" open "$room" | jq -e --arg t "$2" '.entries | any(.text == $t)' >/dev/null; }
delivered() { json "$1" open "$room" | jq -e --arg t "$2" '.entries | any(.text == $t and .state == "delivered")' >/dev/null; }
eventually 20 has_text bob "hello bob" || fail "bob did not receive"
eventually 20 has_text alice "hello alice" || fail "alice did not receive"
eventually 20 delivered alice "hello bob" || fail "alice's message not acknowledged"
eventually 20 delivered bob "hello alice" || fail "bob's message not acknowledged"

# The kick: alice's room is re-keyed and waits; bob loses the room; carol can pair.
old_key=$(jq -r .room_key_ref <<<"$hosted")
kicked=$(json alice kick "$room")
[ "$(jq -r .status <<<"$kicked")" = WaitingForPair ] || fail "after the kick: $kicked"
[ "$(jq -r .room_key_ref <<<"$kicked")" != "$old_key" ] || fail "the kick did not re-key"
bob_has_room() { json bob rooms | jq -e --arg r "$room" '.rooms | any(.id == $r)' >/dev/null; }
gone() { as bob open "$room" >/dev/null 2>&1 || true; ! bob_has_room; }
eventually 20 gone || fail "bob still holds the room after the kick"

host alice "$room"
joined=$(as carol --json join "$code" --confirm-sas 2>"$work/join.err") || fail "carol: $joined $(cat "$work/join.err")"
host_done
[ "$(jq -r .room_key_ref <<<"$joined")" = "$(jq -r .room_key_ref <<<"$kicked")" ] || fail "carol's key: $joined"
carol_texts=$(json carol open "$room" | jq -r '.entries[].text')
grep -q "written before bob joined" <<<"$carol_texts" ||
  fail "carol cannot read the history from before the re-key: $carol_texts / $joined"
echo ok
