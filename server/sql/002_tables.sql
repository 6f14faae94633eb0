-- The relay's records. Room credentials are kept only as digests: the relay never sees a relay
-- secret (only the SHA-256 of its auth token) nor a join code (only the code lookup hash).

create table qm_private.rooms (
  room_id text primary key check (length(room_id) between 1 and 128),
  -- SHA-256 hex of the relay auth token (the client's relay auth digest); null for a room
  -- registered without relay secret, which then behaves as if its secret were the empty text.
  relay_auth_digest text check (relay_auth_digest ~ '^[0-9a-f]{64}$'),
  created_at timestamptz not null default now(),
  -- Per-room message sequence and the last stored row time; both only grow.
  last_server_seq bigint not null default 0,
  last_created_at timestamptz,
  -- Fixed-window counters for the bandwidth and signal limits.
  bw_window_start timestamptz,
  bw_bytes bigint not null default 0,
  sig_window_start timestamptz,
  sig_count integer not null default 0
);

create table qm_private.room_members (
  room_id text not null references qm_private.rooms (room_id) on delete cascade,
  device_id text not null check (length(device_id) between 1 and 128),  -- masked device id
  quota_id text not null check (length(quota_id) between 1 and 128),
  -- The signed-in user (the token's sub) the masked id belongs to: set by the first signed-in
  -- caller that uses it in the room; null while only the API key has used it.
  user_id text,
  joined_at timestamptz not null default now(),
  -- Fixed-window counter for the per-device message rate.
  msg_window_start timestamptz,
  msg_count integer not null default 0,
  primary key (room_id, device_id)
);
create index room_members_quota on qm_private.room_members (quota_id);

create table qm_private.invites (
  code_hash text primary key check (code_hash ~ '^[0-9a-f]{64}$'),
  room_id text not null references qm_private.rooms (room_id) on delete cascade,
  quota_id text not null,
  name text,
  identity jsonb,
  relay_secret text,  -- wrapped under the join code; the relay cannot open it
  created_at timestamptz not null default now(),
  expires_at timestamptz not null
);
create index invites_room on qm_private.invites (room_id);
create index invites_quota on qm_private.invites (quota_id);

create table qm_private.join_failures (
  id bigserial primary key,
  quota_id text,
  ip_hash text,
  at timestamptz not null default now()
);
create index join_failures_quota on qm_private.join_failures (quota_id, at);
create index join_failures_ip on qm_private.join_failures (ip_hash, at);

-- One row per completed pairing (the guest's final confirmation stored in the room).
create table qm_private.pairings (
  room_id text not null references qm_private.rooms (room_id) on delete cascade,
  at timestamptz not null default now()
);
create index pairings_room on qm_private.pairings (room_id, at);

revoke all on all tables in schema qm_private from public;

create table public.messages (
  id uuid primary key default gen_random_uuid(),
  room_id text not null references qm_private.rooms (room_id) on delete cascade,
  device_id text not null,
  payload jsonb not null,
  relay_auth text check (length(relay_auth) <= 64),  -- the relay auth digest: 64 hex digits
  sequence_number bigint,
  server_seq bigint not null,
  -- Fixed-width UTC text (see qm_private.fmt_ts), byte-ordered so text order is time order.
  created_at text collate "C" not null
);
create index messages_room_cursor on public.messages (room_id, created_at, id);
create index messages_created on public.messages (created_at);
