#!/usr/bin/env bash
# quillmere-cli lock: a PIN set now locks the next start; a wrong PIN is refused; the decoy PIN
# erases the installation silently and exits 0, and the next start is a first start.
source "$(dirname "$0")/cli_test_lib.sh"
store=$home/.local/share/Quillmere/secure_store.json

first_device=$("$cli" --json status | jq -r .device_id)
expect 1 lock unlock 111111
grep -q "nothing to unlock" <<<"$err" || fail "unlock without a lock: $err"

expect 0 --json lock set 111111
[ "$(jq -r .passlock_enabled <<<"$out")" = true ] || fail "lock set: $out"
grep -q 111111 "$store" && fail "the PIN is stored in the clear"
jq -r '.values.qm_passlock_v1' "$store" | grep -q '^v1\$pbkdf2-sha256\$' || fail "the PIN is not stored hashed"

# A fresh start is locked: commands need the PIN.
expect 3 --json status
[ "$(jq -r .error.code <<<"$out")" = locked ] || fail "locked status: $out"
expect 1 --json --pin 222222 status
[ "$(jq -r .error.code <<<"$out")" = incorrect_pin ] || fail "wrong PIN: $out"
[ "$(jq -r .error.message <<<"$out")" = "INCORRECT PIN" ] || fail "wrong PIN text: $out"
expect 0 --json --pin 111111 status
[ "$(jq -r .device_id <<<"$out")" = "$first_device" ] || fail "status after unlocking: $out"
echo 111111 | "$cli" --pin - status >/dev/null || fail "PIN from standard input"
expect 1 lock unlock 123123
expect 0 lock unlock 111111
grep -q "PIN accepted." <<<"$out" || fail "unlock: $out"

# The decoy PIN may not be the PIN, needs the lock, and is refused elsewhere as a wrong PIN.
expect 1 --json --pin 111111 lock plus-set 111111
[ "$(jq -r .error.message <<<"$out")" = "PASS NOT SAME AS PASSLOCK!" ] || fail "equal PINs: $out"
expect 0 --pin 111111 lock plus-set 999999
expect 1 --pin 111111 lock disable 999999
grep -q "INCORRECT PIN" <<<"$err" || fail "disable with the decoy PIN: $err"

# The decoy PIN at the lock: no word, exit 0, and everything is gone.
[ -d "$home/.quillmere" ] && [ -d "$home/.local/share/Quillmere" ] || fail "nothing to erase"
expect 0 lock unlock 999999
[ -z "$out$err" ] || fail "the decoy PIN said something: $out $err"
[ ! -e "$home/.quillmere" ] || fail "the vault folder is still there"
[ ! -e "$home/.local/share/Quillmere" ] || fail "the app-data folder is still there"

# The next start is a first start: no lock, a new device identity, no network choice.
expect 0 --json status
[ "$(jq -r .passlock_enabled <<<"$out")" = false ] || fail "still locked: $out"
[ "$(jq -r .device_id <<<"$out")" != "$first_device" ] || fail "same device id after the wipe"
[ "$(jq -r .network_mode <<<"$out")" = "not chosen" ] || fail "network choice survived: $out"

# Turning the lock off takes the decoy PIN with it.
expect 0 lock set 246810
expect 0 --pin 246810 lock plus-set 135790
expect 0 --json --pin 246810 lock disable 246810
[ "$(jq -c '[.passlock_enabled, .passlock_plus_enabled]' <<<"$out")" = "[false,false]" ] || fail "disable: $out"
expect 0 status
echo ok
