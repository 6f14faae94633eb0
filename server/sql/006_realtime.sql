-- Change notifications for the gateway's realtime channels. Each stored message is announced on
-- the notification channel qm_realtime, in commit order. PostgreSQL caps a notification at 8000
-- bytes, so a large row is announced by id only and read back with realtime_message.

create or replace function qm_private.messages_after_insert()
returns trigger
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  commit_at text := to_char(clock_timestamp() at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"');
  full_note text;
begin
  full_note := json_build_object('t', 'insert', 'table', 'messages', 'room_id', NEW.room_id, 'id', NEW.id,
                                 'commit_timestamp', commit_at, 'record', row_to_json(NEW))::text;
  if octet_length(full_note) < 7900 then
    perform pg_notify('qm_realtime', full_note);
  else
    perform pg_notify('qm_realtime', json_build_object('t', 'insert', 'table', 'messages', 'room_id', NEW.room_id,
                                                       'id', NEW.id, 'commit_timestamp', commit_at)::text);
  end if;
  return null;
end
$$;

create trigger messages_after_insert
  after insert on public.messages
  for each row execute function qm_private.messages_after_insert();

-- The stored row as realtime delivers it, for announcements that came without it.
create or replace function qm_private.realtime_message(p_id uuid)
returns json
language sql stable
security definer
set search_path = pg_catalog, pg_temp
as $$
  select row_to_json(m) from public.messages m where m.id = p_id
$$;

-- Whether a realtime channel that presents these room credentials may receive the room's rows
-- and broadcasts: the same check as every room-scoped procedure. The room exists, the token
-- hashes to its digest, the device is a member and p_user (the channel token's sub, null for the
-- API key) may act as it.
create or replace function qm_private.realtime_access(p_room_id text, p_token text, p_device_id text, p_user text)
returns boolean
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  r qm_private.rooms;
begin
  select * into r from qm_private.rooms where room_id = p_room_id;
  if not found or p_device_id is null or not qm_private.token_matches(r, p_token) then
    return false;
  end if;
  return qm_private.claim_member(p_room_id, p_device_id, p_user);
end
$$;

revoke execute on all functions in schema qm_private from public;
grant execute on function qm_private.realtime_message(uuid) to authenticator;
grant execute on function qm_private.realtime_access(text, text, text, text) to authenticator;
