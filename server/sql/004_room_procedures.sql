-- The client-facing procedures for rooms, invites and installations. Every one checks the client
-- constant first; room-scoped ones then check the room credentials of the request.

-- Adds a device to a locked room: at most two members, at most max_rooms_per_quota rooms per
-- quota id. Adding a device that is already a member changes nothing; a masked id that belongs to
-- another user is refused. The new member belongs to the caller's user from the start.
create or replace function qm_private.add_member(p_room_id text, p_device_id text, p_quota_id text)
returns void
language plpgsql
as $$
begin
  if qm_private.acts_as_member(p_room_id, p_device_id) then
    return;
  end if;
  if exists (select 1 from qm_private.room_members where room_id = p_room_id and device_id = p_device_id) then
    raise exception 'Unauthorized';
  end if;
  if (select count(*) from qm_private.room_members where room_id = p_room_id) >= 2 then
    raise exception 'QM_ROOM_FULL';
  end if;
  if qm_private.quota_rooms(p_quota_id) >= qm_private.setting_int('max_rooms_per_quota') then
    raise exception 'QM_QUOTA_LIMIT';
  end if;
  insert into qm_private.room_members (room_id, device_id, quota_id, user_id)
    values (p_room_id, p_device_id, p_quota_id, qm_private.request_user());
end
$$;

create or replace function qm_private.pairings_today(p_room_id text)
returns bigint
language plpgsql stable
as $$
begin
  return (select count(*) from qm_private.pairings where room_id = p_room_id and at > now() - interval '24 hours');
end
$$;

-- publish_room has three forms, told apart by their parameters:
--   invite   (p_code given): publishes an invite under the code lookup hash; creates the room
--            when the relay does not know it yet.
--   join / register (no p_code): adds p_device_id to the room, creating the room with digest
--            p_relay_auth when it is unknown.
--   re-key   (no p_code, p_relay_auth differs from the room's digest): the request proves the
--            current credentials and the new digest replaces the old one.
create or replace function public.publish_room(
  p_quota_id text,
  p_room_id text,
  p_device_id text,
  p_code text default null,
  p_name text default null,
  p_identity jsonb default null,
  p_relay_secret text default null,
  p_relay_auth text default null)
returns void
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  r qm_private.rooms;
  caller text := qm_private.header('x-device-id');
  caller_is_member boolean;
  target_is_member boolean;
begin
  perform qm_private.require_client();
  perform qm_private.require_text(p_quota_id, 'p_quota_id', 128);
  perform qm_private.require_text(p_room_id, 'p_room_id', 128);
  perform qm_private.require_text(p_device_id, 'p_device_id', 128);
  if p_relay_auth is not null and p_relay_auth !~ '^[0-9a-f]{64}$' then
    raise exception 'Invalid p_relay_auth' using errcode = '22023';
  end if;

  select * into r from qm_private.rooms where room_id = p_room_id for update;
  if not found then
    insert into qm_private.rooms (room_id, relay_auth_digest) values (p_room_id, p_relay_auth)
      on conflict (room_id) do nothing;
    select * into r from qm_private.rooms where room_id = p_room_id for update;
    perform qm_private.add_member(p_room_id, p_device_id, p_quota_id);
  else
    if not qm_private.token_matches(r, qm_private.header('x-relay-auth')) then
      raise exception 'Unauthorized';
    end if;
    caller_is_member := qm_private.acts_as_member(p_room_id, caller);
    target_is_member := qm_private.acts_as_member(p_room_id, p_device_id);

    if p_code is null and p_relay_auth is not null
       and p_relay_auth is distinct from r.relay_auth_digest then
      -- Re-key: only a member may replace the credentials. After a reset the caller may already
      -- be registered under its new masked id (p_device_id) while its headers still carry the
      -- old one.
      if not (caller_is_member or target_is_member) then
        raise exception 'Unauthorized';
      end if;
      update qm_private.rooms set relay_auth_digest = p_relay_auth where room_id = p_room_id;
      if caller_is_member and not target_is_member then
        update qm_private.room_members set device_id = p_device_id, quota_id = p_quota_id
          where room_id = p_room_id and device_id = caller;
      end if;
      perform qm_private.announce_access_change(p_room_id);
    elsif p_code is null then
      perform qm_private.add_member(p_room_id, p_device_id, p_quota_id);
    else
      if not (caller_is_member or target_is_member) then
        perform qm_private.add_member(p_room_id, p_device_id, p_quota_id);
      end if;
    end if;
  end if;

  if p_code is not null then
    if p_code !~ '^[0-9a-f]{64}$' then
      raise exception 'Invalid p_code' using errcode = '22023';
    end if;
    if qm_private.pairings_today(p_room_id) >= qm_private.setting_int('max_pairings_per_day') then
      raise exception 'QM_ROOM_LIMIT_PAIRING';
    end if;
    if (select count(*) from qm_private.room_members where room_id = p_room_id) >= 2 then
      raise exception 'QM_ROOM_FULL';
    end if;
    -- A code whose hash another room's invite holds is left to that room, and the answer is the
    -- same as for a free code: publishing must not tell which codes are live elsewhere (joining
    -- is the way to test a code, and failed joins are counted). Random codes do not collide.
    insert into qm_private.invites (code_hash, room_id, quota_id, name, identity, relay_secret, expires_at)
    values (p_code, p_room_id, p_quota_id, p_name, p_identity, p_relay_secret,
            now() + make_interval(secs => qm_private.setting_int('invite_ttl_seconds')))
    on conflict (code_hash) do update
      set name = excluded.name, identity = excluded.identity, relay_secret = excluded.relay_secret,
          created_at = now(), expires_at = excluded.expires_at
      where qm_private.invites.room_id = excluded.room_id and qm_private.invites.quota_id = excluded.quota_id;
  end if;
end
$$;

-- Resolves a join code (its lookup hash) to the invite. Refusals come back as r_error_code rather
-- than as errors, so that the failed attempt that blocks later ones is committed with them.
create or replace function public.join_server_room(p_quota_id text, p_code text)
returns table (r_room_id text, r_name text, r_identity jsonb, r_relay_secret text, r_error_code text)
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  ip text := qm_private.client_ip_hash();
  since timestamptz := now() - make_interval(secs => qm_private.setting_int('join_fail_window_seconds'));
  inv qm_private.invites;
begin
  perform qm_private.require_client();
  perform qm_private.require_text(p_quota_id, 'p_quota_id', 128);
  perform qm_private.require_text(p_code, 'p_code', 128);

  if (select count(*) from qm_private.join_failures where quota_id = p_quota_id and at > since)
       >= qm_private.setting_int('join_fail_quota_limit') then
    return query select null::text, null::text, null::jsonb, null::text, 'QM_JOIN_QUOTA_BLOCKED'::text;
    return;
  end if;
  if ip is not null and (select count(*) from qm_private.join_failures where ip_hash = ip and at > since)
       >= qm_private.setting_int('join_fail_ip_limit') then
    return query select null::text, null::text, null::jsonb, null::text, 'QM_JOIN_IP_BLOCKED'::text;
    return;
  end if;

  select * into inv from qm_private.invites where code_hash = lower(p_code) and expires_at > now();
  if not found then
    insert into qm_private.join_failures (quota_id, ip_hash) values (p_quota_id, ip);
    return query select null::text, null::text, null::jsonb, null::text, 'QM_INVALID_JOIN_CODE'::text;
    return;
  end if;
  if (select count(*) from qm_private.room_members where room_id = inv.room_id) >= 2 then
    return query select null::text, null::text, null::jsonb, null::text, 'QM_ROOM_FULL'::text;
    return;
  end if;
  if qm_private.quota_rooms(p_quota_id) >= qm_private.setting_int('max_rooms_per_quota') then
    return query select null::text, null::text, null::jsonb, null::text, 'QM_QUOTA_LIMIT'::text;
    return;
  end if;
  return query select inv.room_id, inv.name, inv.identity, inv.relay_secret, null::text;
end
$$;

-- "granted", "alone" (the caller is the only member), "unauthorized" or "revoked" (no such room)
-- for the room of the request headers.
create or replace function public.check_room_access()
returns text
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  room text := qm_private.header('x-room-id');
  r qm_private.rooms;
begin
  perform qm_private.require_client();
  if room is null then
    return 'unauthorized';
  end if;
  select * into r from qm_private.rooms where room_id = room;
  if not found then
    return 'revoked';
  end if;
  if not qm_private.token_matches(r, qm_private.header('x-relay-auth')) then
    return 'unauthorized';
  end if;
  if not qm_private.acts_as_member(room, qm_private.header('x-device-id')) then
    return 'unauthorized';
  end if;
  if (select count(*) from qm_private.room_members where room_id = room) < 2 then
    return 'alone';
  end if;
  return 'granted';
end
$$;

-- Removes the caller from the room; a room left empty goes with its messages and invites.
-- Leaving a room the relay no longer knows, or no longer counts the caller in, succeeds: there
-- is nothing left to release.
create or replace function public.unregister_server_room(p_quota_id text, p_room_id text)
returns void
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  r qm_private.rooms;
  caller text := qm_private.header('x-device-id');
begin
  perform qm_private.require_client();
  perform qm_private.require_text(p_quota_id, 'p_quota_id', 128);
  perform qm_private.require_text(p_room_id, 'p_room_id', 128);
  select * into r from qm_private.rooms where room_id = p_room_id for update;
  if not found then
    return;
  end if;
  if not qm_private.token_matches(r, qm_private.header('x-relay-auth')) then
    raise exception 'Unauthorized';
  end if;
  if not qm_private.acts_as_member(p_room_id, caller) then
    if exists (select 1 from qm_private.room_members where room_id = p_room_id and device_id = caller) then
      raise exception 'Unauthorized';  -- another user's member
    end if;
    return;
  end if;
  delete from qm_private.room_members where room_id = p_room_id and device_id = caller;
  delete from qm_private.invites where room_id = p_room_id and quota_id = p_quota_id;
  if not exists (select 1 from qm_private.room_members where room_id = p_room_id) then
    delete from qm_private.rooms where room_id = p_room_id;
  end if;
  perform qm_private.announce_access_change(p_room_id);
end
$$;

-- After a kick: every member but the caller is removed and the caller is registered under its
-- new masked id. The request carries the room's current (old) credentials.
create or replace function public.reset_room_after_kick(p_quota_id text, p_room_id text, p_device_id text)
returns void
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  caller text := qm_private.header('x-device-id');
begin
  perform qm_private.require_client();
  perform qm_private.require_text(p_quota_id, 'p_quota_id', 128);
  perform qm_private.require_text(p_room_id, 'p_room_id', 128);
  perform qm_private.require_text(p_device_id, 'p_device_id', 128);
  perform qm_private.authorize_room(p_room_id, true);
  delete from qm_private.room_members where room_id = p_room_id and device_id <> caller;
  update qm_private.room_members set device_id = p_device_id, quota_id = p_quota_id
    where room_id = p_room_id and device_id = caller;
  perform qm_private.announce_access_change(p_room_id);
end
$$;

-- Withdraws an invite; only the installation that published it can.
create or replace function public.revoke_join_code(p_code_hash text, p_quota_id text)
returns void
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
begin
  perform qm_private.require_client();
  perform qm_private.require_text(p_quota_id, 'p_quota_id', 128);
  perform qm_private.require_text(p_code_hash, 'p_code_hash', 128);
  delete from qm_private.invites where code_hash = lower(p_code_hash) and quota_id = p_quota_id;
end
$$;

-- Removes everything attached to an installation's quota id: its memberships (rooms left empty
-- go with their messages), its invites and its failed join attempts. The quota id is the
-- installation's own random identity and is never shown to a peer, so holding it is the proof.
create or replace function public.power_wipe_plus(p_quota_id text)
returns void
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
declare
  touched text[];
  room text;
begin
  perform qm_private.require_client();
  perform qm_private.require_text(p_quota_id, 'p_quota_id', 128);
  select array_agg(distinct room_id) into touched from qm_private.room_members where quota_id = p_quota_id;
  delete from qm_private.room_members where quota_id = p_quota_id;
  delete from qm_private.invites where quota_id = p_quota_id;
  delete from qm_private.join_failures where quota_id = p_quota_id;
  foreach room in array coalesce(touched, '{}') loop
    delete from qm_private.rooms r
      where r.room_id = room
        and not exists (select 1 from qm_private.room_members m where m.room_id = room);
    perform qm_private.announce_access_change(room);
  end loop;
end
$$;

create or replace function public.get_server_time(p_quota_id text default null)
returns text
language plpgsql
security definer
set search_path = pg_catalog, pg_temp
as $$
begin
  perform qm_private.require_client();
  return qm_private.fmt_ts(clock_timestamp());
end
$$;
