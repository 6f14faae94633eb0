#!/usr/bin/env bash
# quillmere-cli conventions: what it does not know is refused with exit 2 and a usage line,
# every failure exits non-zero, and with --json errors are JSON too.
source "$(dirname "$0")/cli_test_lib.sh"

# Usage errors, as text: the reason and a usage line on standard error, nothing on standard output.
while IFS='|' read -r args reason usage; do
  # shellcheck disable=SC2086
  expect 2 $args
  [ -z "$out" ] || fail "$args printed on stdout: $out"
  grep -qF -- "$reason" <<<"$err" || fail "$args: no '$reason' in: $err"
  grep -qF -- "$usage" <<<"$err" || fail "$args: no usage '$usage' in: $err"
done <<'CASES'
frobnicate|unknown command 'frobnicate'|usage: quillmere-cli [--json] [--pin PIN] COMMAND
status --verbose|unknown option '--verbose' for 'status'|usage: quillmere-cli [--json] [--pin PIN] status
status now|unexpected argument 'now'|usage: quillmere-cli [--json] [--pin PIN] status
lock|'lock' needs a subcommand|lock set|disable|plus-set|plus-disable|unlock PIN
lock open 123456|unknown command 'lock open'|lock set|disable|plus-set|plus-disable|unlock PIN
network|'network' needs a subcommand|network direct|tor|offline
network direct fast|unexpected argument 'fast'|network direct
lock set|'lock set' needs PIN|lock set PIN
lock set 12345|A PIN is exactly six digits.|lock set PIN
lock set 123456 654321|unexpected argument '654321'|lock set PIN
wipe --force|unknown option '--force' for 'wipe'|wipe [--plus] [--yes]
status --pin|--pin needs a value|usage:
help me|unexpected argument 'me'|help
CASES

# The same with --json: one JSON error object on standard output.
expect 2 --json frobnicate
[ "$(jq -r .error.code <<<"$out")" = usage ] || fail "json code: $out"
[ "$(jq -r .error.message <<<"$out")" = "unknown command 'frobnicate'" ] || fail "json message: $out"
jq -e '.error.usage | startswith("usage: quillmere-cli")' <<<"$out" >/dev/null || fail "json usage: $out"
expect 2 lock set 1234567 --json
[ "$(jq -r .error.code <<<"$out")" = usage ] || fail "json code after the command: $out"

# "--" ends the options: a dash-led word is an argument (here a stray one).
expect 2 status -- --json
grep -qF "unexpected argument '--json'" <<<"$err" || fail "-- did not end the options: $err"

# Help, and --help for one command, succeed without starting the installation.
expect 0 help
grep -q "lock set PIN" <<<"$out" || fail "help lists no lock set"
expect 0 --json help
jq -e '.commands | map(.command) | index("wipe")' <<<"$out" >/dev/null || fail "json help: $out"
expect 0 lock set --help
grep -qF "usage: quillmere-cli [--json] [--pin PIN] lock set PIN" <<<"$out" || fail "command help: $out"
[ ! -e "$home/.quillmere" ] || fail "help started the installation"

# A vault that cannot be opened is a failure of status, not a report with a hole in it.
expect 0 status
rm -rf "$home/.quillmere"
mkdir -p "$home/.quillmere/quillmere_vault.db"
expect 1 status
grep -q "The vault cannot be opened" <<<"$err" || fail "vault failure: $err"
expect 1 --json status
[ "$(jq -r .error.code <<<"$out")" = vault_unavailable ] || fail "json vault failure: $out"
rm -rf "$home/.quillmere"

# A start that fails says why.
echo '{"format":' >"$home/.local/share/Quillmere/secure_store.json"
expect 1 --json status
[ "$(jq -r .error.code <<<"$out")" = startup_failed ] || fail "start failure code: $out"
jq -r .error.message <<<"$out" | grep -q "Secure store is corrupt" || fail "start failure cause: $out"
echo ok
