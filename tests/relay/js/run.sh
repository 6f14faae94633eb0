#!/usr/bin/env bash
# Installs the pinned stock client (once) and runs its tests against the relay named by
# QUILLMERE_RELAY_URL. Use through scripts/with-relay.
set -euo pipefail
cd "$(dirname "$0")"
# node_modules/.qm-lock records the lock file it was installed from.
if ! cmp -s package-lock.json node_modules/.qm-lock 2>/dev/null; then
  npm ci --no-audit --no-fund --loglevel=error >/dev/null
  cp package-lock.json node_modules/.qm-lock
fi
flags=()
# Node 20 has a websocket client only behind a flag; later versions have it by default.
node -e 'process.exit(typeof WebSocket === "undefined" ? 1 : 0)' || flags+=(--experimental-websocket)
exec node "${flags[@]}" --no-warnings --test stock-client.test.mjs
