#!/usr/bin/env bash
# quillmere-cli status: a fresh installation gets a device id that the next start reads back,
# the folders follow the environment, and a corrupt store is a clear failure.
set -euo pipefail
cli=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
unset USERPROFILE APPDATA XDG_DATA_HOME

first=$("$cli" status --json)
second=$("$cli" --json status)
id1=$(jq -r .device_id <<<"$first")
id2=$(jq -r .device_id <<<"$second")
[[ $id1 =~ ^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$ ]] || { echo "bad id $id1"; exit 1; }
[ "$id1" = "$id2" ] || { echo "device id changed: $id1 then $id2"; exit 1; }
[ "$(jq -r .secure_store <<<"$first")" = "$home/.local/share/Quillmere/secure_store.json" ]
[ "$(jq -r .vault_folder <<<"$first")" = "$home/.quillmere" ]
[ "$(jq -r .vault_file <<<"$first")" = "$home/.quillmere/quillmere_vault.db" ]
[ "$(jq -r .schema_version <<<"$second")" = "22" ]
jq -r .vault_library <<<"$first" | grep -q "^SQLCipher 4\."
"$cli" status | grep -q "^Device id: *$id1\$"

echo '{"format":' >"$home/.local/share/Quillmere/secure_store.json"
if "$cli" status 2>"$home/err"; then echo "corrupt store accepted"; exit 1; fi
grep -q "Fatal Error: Secure store is corrupt" "$home/err"

if "$cli" frobnicate 2>/dev/null; then echo "unknown command accepted"; exit 1; fi
echo ok
