#!/usr/bin/env bash
# Installations killed with SIGKILL in the middle of their work, run inside scripts/with-relay:
# the sender in the middle of a push run (the relay holds one insert on a lock this test owns,
# so the kill lands while that row is on its way), the receiver while it takes in the pull page
# that brings those messages. After a restart every message is on both sides exactly once, on
# the relay once, sent and acknowledged.
#   crash_test.sh CLI-BINARY
source "$(dirname "${BASH_SOURCE[0]}")/two_installations.sh"

messages=8
hold_after=3   # the relay takes this many of them, then holds the next insert
lock=7001

sql() { psql -X -q -A -t -v ON_ERROR_STOP=1 "$QUILLMERE_RELAY_DB" -c "$1"; }
# The room's message rows (pairing signals travel as events too).
is_message="payload->>'type' = 'event' and coalesce(payload->'event'->>'is_signal', '') <> 'true'"
events() {
  sql "select count(*) || '|' || count(distinct payload->'event'->>'id') from public.messages
       where room_id = '$room' and $is_message"
}
advisory() { sql "select count(*) from pg_locks where locktype = 'advisory' and objid = $lock and granted = $1"; }
# texts WHO: the room's message texts as WHO lists them, one a line, sorted.
texts() { json "$1" open "$room" | jq -r '.entries[].text' | grep '^message ' | sort; }
expected=$(for i in $(seq "$messages"); do echo "message $i"; done | sort)

for who in alice bob; do mkdir -p "$work/$who"; as "$who" network direct >/dev/null; done
room=$(json alice create-room "Crash" | jq -r .id)
host alice "$room"
as bob --json join "$code" --confirm-sas >"$work/join.out" 2>"$work/join.err" ||
  fail "join: $(cat "$work/join.out" "$work/join.err")"
host_done
status_is() { [ "$(json "$1" open "$room" | jq -r .status)" = Synced ]; }
eventually 20 status_is alice || fail "alice's room is not Synced"
eventually 20 status_is bob || fail "bob's room is not Synced"

# Alice writes while offline: the messages wait in her vault for one push run.
as alice network offline >/dev/null
for i in $(seq "$messages"); do json alice send "$room" "message $i" >/dev/null; done
[ "$(events)" = "0|0" ] || fail "offline messages reached the relay: $(events)"

# The relay takes the first messages, then the next insert waits for the lock held here.
sql "create function qm_private.test_hold_insert() returns trigger language plpgsql security definer
       set search_path = pg_catalog as \$\$
     begin
       if NEW.room_id = '$room' and NEW.payload->>'type' = 'event' and coalesce(NEW.payload->'event'->>'is_signal', '') <> 'true'
           and (select count(*) from public.messages
           where room_id = NEW.room_id and $is_message) >= $hold_after then
         perform pg_advisory_xact_lock($lock);
       end if;
       return NEW;
     end \$\$;
     create trigger a_test_hold_insert before insert on public.messages
       for each row execute function qm_private.test_hold_insert();"
PGAPPNAME=qm_test_hold psql -X -q "$QUILLMERE_RELAY_DB" -c "select pg_advisory_lock($lock)" \
  -c "select pg_sleep(300)" >/dev/null 2>&1 &
cleanup_pids+=($!)
lock_taken() { [ "$(advisory true)" = 1 ]; }
eventually 10 lock_taken || fail "the test could not take the lock"

as alice network direct >/dev/null
as alice watch "$room" --for 120 >/dev/null 2>&1 &
sender=$!
cleanup_pids+=("$sender")
held() { [ "$(advisory false)" = 1 ]; }
eventually 30 held || fail "the push run never reached the held insert (relay rows: $(events))"
kill -KILL "$sender"
wait "$sender" 2>/dev/null || true
[ "$(events)" = "$hold_after|$hold_after" ] || fail "rows before the kill: $(events)"
# The held insert goes on once the lock is free: the relay may store a row whose send the dead
# sender never saw end. Then the relay takes everything again.
sql "select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'qm_test_hold'" >/dev/null
sql "drop trigger a_test_hold_insert on public.messages; drop function qm_private.test_hold_insert()"

# Alice starts again: what was sending or waiting goes out, once.
all_sent() {
  json alice open "$room" | jq -e '[.entries[] | select(.text | startswith("message "))] |
    length == '"$messages"' and all(.state == "sent" or .state == "delivered")' >/dev/null
}
eventually 30 all_sent || fail "alice's messages after her restart: $(json alice open "$room")"
[ "$(events)" = "$messages|$messages" ] || fail "relay rows after alice's restart: $(events)"
[ "$(texts alice)" = "$expected" ] || fail "alice lists: $(texts alice)"

# Bob was not running: his next start pulls the messages. He is killed as soon as he shows the
# first of them, while the page is being taken in.
as bob --json watch "$room" --for 120 >"$work/bob.watch" 2>/dev/null &
receiver=$!
cleanup_pids+=("$receiver")
shows_one() { grep -q '"text":"message ' "$work/bob.watch"; }
eventually 30 shows_one || fail "bob never showed a message: $(cat "$work/bob.watch")"
kill -KILL "$receiver"
wait "$receiver" 2>/dev/null || true
echo "bob was killed having shown $(grep -c '"text":"message ' "$work/bob.watch") of $messages messages"

# Bob starts again: each message once; alice learns that he has them.
bob_has_all() { [ "$(texts bob)" = "$expected" ]; }
eventually 30 bob_has_all || fail "bob lists: $(texts bob)"
all_delivered() {
  json alice open "$room" | jq -e '[.entries[] | select(.text | startswith("message "))] |
    length == '"$messages"' and all(.state == "delivered")' >/dev/null
}
eventually 30 all_delivered || fail "alice's delivery states: $(json alice open "$room")"
[ "$(texts bob)" = "$expected" ] || fail "bob lists after the acknowledgements: $(texts bob)"
[ "$(events)" = "$messages|$messages" ] || fail "relay rows at the end: $(events)"
echo ok
