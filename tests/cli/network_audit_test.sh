#!/usr/bin/env bash
# quillmere-cli network audit: the mode in force, the Tor state and the connections the gate
# allowed or refused in this run (here the start-up sign-in), following the stored choice.
# The relay address points at a closed loopback port: nothing leaves the machine.
set -euo pipefail
cli=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
unset USERPROFILE APPDATA XDG_DATA_HOME
export QUILLMERE_RELAY_URL=http://127.0.0.1:9
store=$home/.local/share/Quillmere/secure_store.json

# A fresh installation has not answered the network question: the sign-in is refused.
fresh=$("$cli" --json network audit)
[ "$(jq -r .mode <<<"$fresh")" = awaitingChoice ] || { echo "fresh mode: $fresh"; exit 1; }
[ "$(jq -r .tor_state <<<"$fresh")" = TorState.disabled ]
[ "$(jq -r '.connections | length' <<<"$fresh")" -ge 1 ] || { echo "no connection recorded: $fresh"; exit 1; }
first=$(jq -c '.connections[0]' <<<"$fresh")
[ "$(jq -r .host <<<"$first")" = 127.0.0.1 ] && [ "$(jq -r .port <<<"$first")" = 9 ]
[ "$(jq -r .route <<<"$first")" = refused ]
[ "$(jq -r .refusal <<<"$first")" = "TOR SECURITY: Awaiting user Tor choice confirmation" ]

set_flags() {  # offline choice_made tor_enabled
  jq --arg o "$1" --arg c "$2" --arg t "$3" \
    '.values.qm_offline_mode_enabled=$o | .values.qm_tor_choice_made=$c | .values.qm_tor_enabled=$t' \
    "$store" >"$store.new" && mv "$store.new" "$store"
}

set_flags true true false
offline=$("$cli" --json network audit)
[ "$(jq -r .mode <<<"$offline")" = offline ]
[ "$(jq -r '.connections[0].refusal' <<<"$offline")" = "OFFLINE MODE: Network traffic disabled manually in settings" ]

set_flags false true false
direct=$("$cli" --json network audit)
[ "$(jq -r .mode <<<"$direct")" = direct ]
[ "$(jq -r '.connections[0].route' <<<"$direct")" = direct ]
[ "$(jq -r '.connections[0] | has("refusal")' <<<"$direct")" = false ]

# For people: one line per connection, and nothing but hosts, ports, routes and reasons.
text=$("$cli" network audit)
grep -q "^Mode: *direct$" <<<"$text"
grep -qE "^  [0-9T:.-]+Z  direct +127\.0\.0\.1:9$" <<<"$text" || { echo "$text"; exit 1; }

if "$cli" network 2>/dev/null; then echo "network without a subcommand accepted"; exit 1; fi
echo ok
