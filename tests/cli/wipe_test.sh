#!/usr/bin/env bash
# quillmere-cli wipe and network: the final question guards the wipe, a wipe erases the
# installation, and the network modes are what the next start reads.
source "$(dirname "$0")/cli_test_lib.sh"
mode() { "$cli" --json status | jq -r .network_mode; }

[ "$(mode)" = "not chosen" ] || fail "a fresh installation has chosen"
for wanted in direct tor offline direct; do
  out=$("$cli" --json network "$wanted")
  [ "$(jq -r .network_mode <<<"$out")" = "$wanted" ] || fail "network $wanted: $out"
  [ "$(mode)" = "$wanted" ] || fail "status after network $wanted: $(mode)"
done
"$cli" --json status | jq -e '.tor_at_start == false' >/dev/null || fail "Tor at start without Tor"
"$cli" network tor >/dev/null
"$cli" --json status | jq -e '.tor_at_start == true' >/dev/null || fail "Tor chosen but not started"
"$cli" network direct >/dev/null

# No answer, or not yes: nothing is wiped.
for answer in "" "n" "no"; do
  if printf '%s\n' "$answer" | "$cli" wipe >/dev/null 2>"$home/err"; then fail "wipe went ahead on '$answer'"; fi
  grep -q "Nothing was wiped." "$home/err" || fail "refusal text: $(cat "$home/err")"
done
[ -d "$home/.quillmere" ] || fail "a refused wipe erased something"

id=$("$cli" --json status | jq -r .device_id)
out=$(echo y | "$cli" --json wipe --plus 2>"$home/progress")
grep -q "^wipe: 100% COMPLETE" "$home/progress" || fail "no progress: $(cat "$home/progress")"
jq -e '.message | contains("erased")' <<<"$out" >/dev/null || fail "wipe result: $out"
[ ! -e "$home/.quillmere" ] && [ ! -e "$home/.local/share/Quillmere" ] || fail "folders left after the wipe"

"$cli" lock set 111111 >/dev/null
out=$("$cli" --pin 111111 --json wipe --yes 2>/dev/null)
[ ! -e "$home/.quillmere" ] || fail "wipe --yes left the vault"
[ "$(mode)" = "not chosen" ] || fail "the network choice survived the wipe"
[ "$("$cli" --json status | jq -r .device_id)" != "$id" ] || fail "same device id after the wipe"
echo ok
