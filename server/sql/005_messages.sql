-- The messages table: clients insert room_id, device_id, payload, relay_auth and
-- sequence_number; the relay fills in id, server_seq and created_at and enforces access and
-- limits before the row is stored.

create or replace function qm_private.messages_before_insert()
returns trigger
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  r qm_private.rooms;
  m qm_private.room_members;
  caller text := qm_private.header('x-device-id');
  header_room text := qm_private.header('x-room-id');
  now_at timestamptz := clock_timestamp();
  -- Every threshold in one read (this runs for every stored row).
  limits record;
  stored_at timestamptz;
  payload_bytes bigint := octet_length(NEW.payload::text);
  size bigint;
  is_signal boolean;
  is_pairing_confirm boolean;
  candidate uuid;
  owner_room text;
begin
  perform qm_private.require_client();
  if NEW.room_id is null or (header_room is not null and header_room <> NEW.room_id) then
    raise exception 'Unauthorized';
  end if;
  r := qm_private.authorize_room(NEW.room_id, true);
  if NEW.device_id is null then
    NEW.device_id := caller;
  elsif NEW.device_id <> caller then
    raise exception 'Unauthorized';  -- a member writes only under its own masked id
  end if;
  -- One envelope per row: the largest request body the relay takes. (relay_auth is capped by its
  -- column; room_id and device_id by the room and member they must match.)
  if payload_bytes > 1048576 then
    raise exception 'Column payload is too large' using errcode = '22001';
  end if;
  -- Every stored byte counts against the room's bandwidth: the texts as given plus id (16),
  -- server_seq and sequence_number (8 each) and created_at (27).
  size := payload_bytes + octet_length(NEW.room_id) + octet_length(NEW.device_id)
          + coalesce(octet_length(NEW.relay_auth), 0) + 59;
  select * into m from qm_private.room_members where room_id = NEW.room_id and device_id = caller for update;
  select max(value) filter (where key = 'message_rate_limit')::bigint as rate,
         make_interval(secs => max(value) filter (where key = 'message_rate_window_seconds')::bigint) as rate_window,
         max(value) filter (where key = 'room_bandwidth_bytes')::bigint as bandwidth,
         make_interval(secs => max(value) filter (where key = 'room_bandwidth_window_seconds')::bigint) as bandwidth_window,
         max(value) filter (where key = 'signal_rate_limit')::bigint as signals,
         make_interval(secs => max(value) filter (where key = 'signal_rate_window_seconds')::bigint) as signal_window,
         max(value) filter (where key = 'max_pairings_per_day')::bigint as pairings
    into limits
    from qm_private.relay_settings;

  -- Per-device rate: fixed windows; a refused insert is not counted, so the refusal lasts until
  -- the window ends, which is the cooldown end the client is told.
  if m.msg_window_start is null
     or m.msg_window_start + limits.rate_window <= now_at then
    m.msg_window_start := now_at;
    m.msg_count := 0;
  end if;
  if m.msg_count >= limits.rate then
    raise exception 'QM_RATE_LIMIT (cooldown_until=%)', qm_private.fmt_ts(m.msg_window_start + limits.rate_window);
  end if;

  -- Per-room bandwidth.
  if r.bw_window_start is null
     or r.bw_window_start + limits.bandwidth_window <= now_at then
    r.bw_window_start := now_at;
    r.bw_bytes := 0;
  end if;
  if r.bw_bytes + size > limits.bandwidth then
    raise exception 'QM_BANDWIDTH_LIMIT_EXCEEDED';
  end if;

  -- Control signals (pairing signals, kicks, unpairs) per room.
  is_signal := coalesce(NEW.payload -> 'event' ->> 'is_signal', '') = 'true'
               or coalesce(NEW.payload ->> 'type', '') in ('kick', 'unpair');
  if is_signal then
    if r.sig_window_start is null
       or r.sig_window_start + limits.signal_window <= now_at then
      r.sig_window_start := now_at;
      r.sig_count := 0;
    end if;
    if r.sig_count >= limits.signals then
      raise exception 'QM_SIGNAL_LIMIT_EXCEEDED';
    end if;
    r.sig_count := r.sig_count + 1;
  end if;

  -- The guest's final confirmation completes a pairing; a room pairs at most
  -- max_pairings_per_day times in 24 hours.
  is_pairing_confirm := is_signal and coalesce(NEW.payload -> 'event' ->> 'type', '') = 'pairing_confirm';
  if is_pairing_confirm then
    if qm_private.pairings_today(NEW.room_id) >= limits.pairings then
      raise exception 'QM_ROOM_LIMIT_PAIRING';
    end if;
  end if;

  -- The row takes the envelope's id when that is a UUID, so that the row notification and the
  -- broadcast of one message share their key. The same envelope stored again in the same room
  -- (a retried send) is skipped; an id already used by another room is not taken.
  if coalesce(NEW.payload ->> 'id', '') ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then
    candidate := (NEW.payload ->> 'id')::uuid;
    select room_id into owner_room from public.messages where id = candidate;
    if found then
      if owner_room = NEW.room_id then
        return null;
      end if;
      candidate := null;
    end if;
  end if;
  NEW.id := coalesce(candidate, gen_random_uuid());

  -- Rows of a room get consecutive sequence numbers and strictly increasing times in the order
  -- they commit: the room row stays locked until commit, so a later writer sees both.
  stored_at := greatest(now_at, r.last_created_at + interval '1 microsecond');
  NEW.server_seq := r.last_server_seq + 1;
  NEW.created_at := qm_private.fmt_ts(stored_at);

  if is_pairing_confirm then
    insert into qm_private.pairings (room_id) values (NEW.room_id);
  end if;
  update qm_private.rooms
     set last_server_seq = NEW.server_seq, last_created_at = stored_at,
         bw_window_start = r.bw_window_start, bw_bytes = r.bw_bytes + size,
         sig_window_start = r.sig_window_start, sig_count = r.sig_count
   where room_id = NEW.room_id;
  update qm_private.room_members
     set msg_window_start = m.msg_window_start, msg_count = m.msg_count + 1
   where room_id = NEW.room_id and device_id = caller;
  return NEW;
end
$$;

create trigger messages_before_insert
  before insert on public.messages
  for each row execute function qm_private.messages_before_insert();

alter table public.messages enable row level security;
-- Access is decided by the trigger above, which can say why a row is refused; the policy only
-- lets the insert reach it. Nobody reads the table directly: rows leave through
-- pull_room_history and the realtime channel.
create policy messages_insert on public.messages for insert to anon, authenticated with check (true);
revoke all on public.messages from anon, authenticated;
grant insert (room_id, device_id, payload, relay_auth, sequence_number) on public.messages to anon, authenticated;

-- A page of at most 50 rows of the request's room after the cursor (created_at, id), oldest
-- first. Without p_after_at (or with "0") the page starts at the room's first row.
create or replace function public.pull_room_history(p_after_at text default null, p_after_id uuid default null)
returns table (r_id uuid, r_payload jsonb, r_created_at text, r_device_id text)
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  room text := qm_private.header('x-room-id');
  after_at text collate "C";
begin
  perform qm_private.require_client();
  if room is null then
    raise exception 'Unauthorized';
  end if;
  perform qm_private.authorize_room(room, false);
  if p_after_at is not null and p_after_at <> '' and p_after_at <> '0' then
    after_at := qm_private.fmt_ts(p_after_at::timestamptz);
  end if;
  if after_at is null then
    return query
      select m.id, m.payload, m.created_at::text, m.device_id from public.messages m
       where m.room_id = room
       order by m.created_at, m.id limit 50;
  elsif p_after_id is null then
    return query
      select m.id, m.payload, m.created_at::text, m.device_id from public.messages m
       where m.room_id = room and m.created_at > after_at
       order by m.created_at, m.id limit 50;
  else
    return query
      select m.id, m.payload, m.created_at::text, m.device_id from public.messages m
       where m.room_id = room and (m.created_at, m.id) > (after_at, p_after_id)
       order by m.created_at, m.id limit 50;
  end if;
end
$$;
