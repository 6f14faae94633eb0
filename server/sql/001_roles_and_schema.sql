-- Roles and the private schema.
--
-- The roles are the ones a hosted Supabase project already has: requests run as `anon` (no
-- sign-in) or `authenticated` (an anonymous sign-in's token), switched to by the login role
-- `authenticator`. They are created here only where they are missing (a plain PostgreSQL), so the
-- file runs unchanged on a hosted project.
do $$
begin
  if not exists (select 1 from pg_roles where rolname = 'anon') then
    create role anon nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'service_role') then
    create role service_role nologin noinherit bypassrls;
  end if;
  if not exists (select 1 from pg_roles where rolname = 'authenticator') then
    create role authenticator login noinherit;
  end if;
end
$$;

grant anon, authenticated to authenticator;
grant usage on schema public to anon, authenticated;

-- Everything that is not part of the client-facing surface lives in qm_private, which the REST
-- layer never exposes: room records, memberships, invites, counters and internal helpers.
create schema if not exists qm_private;
revoke all on schema qm_private from public;
grant usage on schema qm_private to authenticator;

-- Relay settings: the client constant and every threshold. Values are text; the typed readers
-- below convert them. Operators change them with plain SQL (see server/README.md).
create table if not exists qm_private.relay_settings (
  key text primary key,
  value text not null
);
revoke all on qm_private.relay_settings from public;

insert into qm_private.relay_settings (key, value) values
  ('message_rate_limit', '300'),              -- inserts per device ...
  ('message_rate_window_seconds', '60'),      -- ... per this many seconds
  ('room_bandwidth_bytes', '67108864'),       -- payload bytes per room ...
  ('room_bandwidth_window_seconds', '3600'),  -- ... per this many seconds
  ('signal_rate_limit', '120'),               -- control signals per room ...
  ('signal_rate_window_seconds', '600'),      -- ... per this many seconds
  ('join_fail_quota_limit', '5'),             -- failed joins per quota id ...
  ('join_fail_ip_limit', '20'),               -- ... or per client address ...
  ('join_fail_window_seconds', '900'),        -- ... within this many seconds block joining
  ('invite_ttl_seconds', '180'),              -- an invite outlives the client's 120 s countdown
  ('max_rooms_per_quota', '1000'),
  ('max_pairings_per_day', '7'),
  ('message_retention_hours', '72')
on conflict (key) do nothing;

-- Helpers on the paths every request takes are written so that PostgreSQL keeps their plans: a
-- one-expression SQL helper is declared with the volatility of what it calls (to_char and
-- convert_to are stable), which lets the planner inline it into the caller's cached plan; a
-- helper with a query is PL/pgSQL, whose plans last for the session. An SQL helper the planner
-- cannot inline is parsed and planned again on every call.
create or replace function qm_private.setting_int(p_key text)
returns bigint
language plpgsql stable
as $$
begin
  return (select value::bigint from qm_private.relay_settings where key = p_key);
end
$$;

-- Fixed-width UTC text with six fractional digits: text order equals time order.
create or replace function qm_private.fmt_ts(p_at timestamptz)
returns text
language sql stable
as $$
  select to_char(p_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"')
$$;

create or replace function qm_private.sha256_hex(p_text text)
returns text
language sql stable
as $$
  select encode(sha256(convert_to(p_text, 'UTF8')), 'hex')
$$;
