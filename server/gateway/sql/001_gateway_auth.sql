-- The local gateway's own sign-in records (a hosted project keeps these in its auth service
-- instead; this file is not part of server/sql). Refresh tokens are stored only as SHA-256
-- digests.
create schema if not exists qm_gateway;
revoke all on schema qm_gateway from public;
grant usage on schema qm_gateway to authenticator;

create table if not exists qm_gateway.users (
  id uuid primary key default gen_random_uuid(),
  created_at timestamptz not null default now(),
  last_sign_in_at timestamptz not null default now(),
  user_metadata jsonb not null default '{}',
  is_anonymous boolean not null default true
);

create table if not exists qm_gateway.refresh_tokens (
  token_hash text primary key,
  user_id uuid not null references qm_gateway.users (id) on delete cascade,
  session_id uuid not null,
  created_at timestamptz not null default now(),
  revoked_at timestamptz
);
create index if not exists refresh_tokens_session on qm_gateway.refresh_tokens (session_id);
-- Set on every token of a session by sign-out: none of them refreshes again, not even within the
-- reuse grace that covers a client retrying a lost answer.
alter table qm_gateway.refresh_tokens add column if not exists signed_out boolean not null default false;

grant select, insert, update, delete on qm_gateway.users, qm_gateway.refresh_tokens to authenticator;
