-- Reading the request. As on a hosted project, the REST layer puts every request header
-- (lower-case names) into the transaction setting request.headers and the caller's token claims
-- into request.jwt.claims.
--
-- Internal helpers (qm_private, not security definer) carry no search_path of their own: only
-- the security definer procedures call them, and those pin it.

-- A request header (lower-case name), or null. The REST layer always sets request.headers to a
-- JSON object; outside a request the setting is empty and every header is null.
create or replace function qm_private.header(p_name text)
returns text
language sql stable
as $$
  select nullif(nullif(current_setting('request.headers', true), '')::json ->> p_name, '')
$$;

-- Genuine clients send the configured constant in x-quillmere-keycard. A relay without a
-- configured constant accepts nobody.
create or replace function qm_private.require_client()
returns void
language plpgsql stable
as $$
declare
  expected text := (select value from qm_private.relay_settings where key = 'client_keycard');
begin
  if expected is null or qm_private.header('x-quillmere-keycard') is distinct from expected then
    raise exception 'Invalid client keycard' using errcode = '42501';
  end if;
end
$$;

-- SHA-256 hex of the caller's address (first entry of x-forwarded-for, which the edge sets).
create or replace function qm_private.client_ip_hash()
returns text
language sql stable
as $$
  select qm_private.sha256_hex(btrim(split_part(qm_private.header('x-forwarded-for'), ',', 1)))  -- null without the header
$$;

-- True when the token hashes to the room's digest. A missing token and a room without digest
-- both stand for the empty relay secret, whose token is sha256_hex('').
create or replace function qm_private.token_matches(p_room qm_private.rooms, p_token text)
returns boolean
language sql stable
as $$
  select qm_private.sha256_hex(coalesce(p_token, qm_private.sha256_hex('')))
         = coalesce(p_room.relay_auth_digest, qm_private.sha256_hex(qm_private.sha256_hex('')))
$$;

-- The signed-in user of the request (its token's sub), or null when only the API key was shown.
create or replace function qm_private.request_user()
returns text
language sql stable
as $$
  select nullif(nullif(current_setting('request.jwt.claims', true), '')::json ->> 'sub', '')
$$;

-- Whether p_device_id is a member of the room that p_user may act as. A masked device id belongs
-- to the first signed-in user that uses it in the room: a member without a user is bound to a
-- signed-in caller here, and a member bound to a user refuses everyone else, the API key alone
-- included. The peer sees a member's masked id in every row it pulls, so the id proves nothing
-- by itself.
create or replace function qm_private.claim_member(p_room_id text, p_device_id text, p_user text)
returns boolean
language plpgsql
as $$
declare
  bound text;
begin
  select user_id into bound from qm_private.room_members where room_id = p_room_id and device_id = p_device_id;
  if not found then
    return false;
  end if;
  if bound is null then
    if p_user is null then
      return true;
    end if;
    update qm_private.room_members set user_id = p_user
     where room_id = p_room_id and device_id = p_device_id and user_id is null;
    if found then
      return true;
    end if;
    -- Another caller bound it first.
    select user_id into bound from qm_private.room_members where room_id = p_room_id and device_id = p_device_id;
  end if;
  return coalesce(bound = p_user, false);
end
$$;

-- Whether the caller of the current request may act as this member (claim_member).
create or replace function qm_private.acts_as_member(p_room_id text, p_device_id text)
returns boolean
language plpgsql
as $$
begin
  return qm_private.claim_member(p_room_id, p_device_id, qm_private.request_user());
end
$$;

-- The room named by p_room_id, after checking the request's x-relay-auth against its digest and
-- its x-device-id against its members (and the caller against the member's user). Raises "Unauthorized: room revoked" when the room does
-- not exist and "Unauthorized" otherwise. With p_lock the room row stays locked until commit,
-- which serialises every writer of the room.
create or replace function qm_private.authorize_room(p_room_id text, p_lock boolean)
returns qm_private.rooms
language plpgsql
as $$
declare
  r qm_private.rooms;
begin
  if p_lock then
    select * into r from qm_private.rooms where room_id = p_room_id for update;
  else
    select * into r from qm_private.rooms where room_id = p_room_id;
  end if;
  if not found then
    raise exception 'Unauthorized: room revoked';
  end if;
  -- Two steps: only a caller with the room's credentials may bind a member to its user.
  if not qm_private.token_matches(r, qm_private.header('x-relay-auth')) then
    raise exception 'Unauthorized';
  end if;
  if not qm_private.acts_as_member(p_room_id, qm_private.header('x-device-id')) then
    raise exception 'Unauthorized';
  end if;
  return r;
end
$$;

-- Tells realtime listeners that a room's credentials or members changed (re-key, reset, leave,
-- deletion), so sockets admitted under the old state are checked again.
create or replace function qm_private.announce_access_change(p_room_id text)
returns void
language sql
as $$
  select pg_notify('qm_realtime', json_build_object('t', 'access', 'room_id', p_room_id)::text)
$$;

create or replace function qm_private.require_text(p_value text, p_name text, p_max integer)
returns text
language plpgsql immutable
as $$
begin
  if p_value is null or length(p_value) = 0 then
    raise exception 'Missing parameter %', p_name using errcode = '22023';
  end if;
  if length(p_value) > p_max then
    raise exception 'Parameter % is too long', p_name using errcode = '22023';
  end if;
  return p_value;
end
$$;

-- Membership count of a quota id over all rooms.
create or replace function qm_private.quota_rooms(p_quota_id text)
returns bigint
language plpgsql stable
as $$
begin
  return (select count(*) from qm_private.room_members where quota_id = p_quota_id);
end
$$;
