// The stock @supabase/supabase-js client, unpatched, against the relay gateway: anonymous
// sign-in, procedure calls (success and error), an insert into messages, and realtime channels
// receiving a row notification for their room and a broadcast from another client, in both
// serializers. Run through scripts/with-relay (see run.sh).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { createClient } from '@supabase/supabase-js';

const url = process.env.QUILLMERE_RELAY_URL;
const key = process.env.QUILLMERE_RELAY_KEY;
const keycard = process.env.QUILLMERE_CLIENT_KEYCARD;
assert.ok(url && key && keycard, 'run through scripts/with-relay');

const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

// A device's view of one room, with the credentials the application derives. `masked` reuses
// another client's masked device id (a second client of the same device).
function device(roomId, secret, vsn = '2.0.0', masked = sha256(randomUUID() + secret)) {
  const token = sha256(secret);
  const client = createClient(url, key, {
    auth: { persistSession: false, autoRefreshToken: false },
    global: { headers: { 'x-quillmere-keycard': keycard, 'x-room-id': roomId, 'x-relay-auth': token, 'x-device-id': masked } },
    realtime: { params: { 'x-room-id': roomId, 'x-relay-auth': token, 'x-device-id': masked }, vsn },
  });
  return { client, masked, digest: sha256(token), quota: randomUUID(), roomId };
}

function waitFor(what, ms = 10000) {
  let resolve;
  const promise = new Promise((res, rej) => {
    resolve = res;
    setTimeout(() => rej(new Error(`timed out waiting for ${what}`)), ms).unref();
  });
  return { promise, resolve };
}

async function subscribe(dev, topic, handlers) {
  const subscribed = waitFor(`${topic} SUBSCRIBED`);
  const channel = dev.client
    .channel(topic)
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'messages', filter: `room_id=eq.${dev.roomId}` },
        (change) => handlers.change?.(change))
    .on('broadcast', { event: 'direct_msg' }, (msg) => handlers.broadcast?.(msg))
    .subscribe((status, err) => {
      if (status === 'SUBSCRIBED') subscribed.resolve();
      if (err) handlers.error?.(err);
    });
  await subscribed.promise;
  return channel;
}

test('stock client works against the gateway', async (t) => {
  const roomId = randomUUID();
  const secret = `secret-${randomUUID()}`;
  const host = device(roomId, secret);
  const guest = device(roomId, secret);
  // The guest's second client, on the older serializer: channels are open to members only.
  const legacy = device(roomId, secret, '1.0.0', guest.masked);
  const third = device(roomId, secret);

  await t.test('anonymous sign-in', async () => {
    const { data, error } = await host.client.auth.signInAnonymously();
    assert.equal(error, null);
    assert.ok(data.session?.access_token);
    assert.equal(data.user?.is_anonymous, true);
  });

  await t.test('rpc success and error', async () => {
    const time = await host.client.rpc('get_server_time', { p_quota_id: host.quota });
    assert.equal(time.error, null);
    assert.match(time.data, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/);

    const registered = await host.client.rpc('publish_room', {
      p_quota_id: host.quota, p_room_id: roomId, p_device_id: host.masked, p_relay_auth: host.digest });
    assert.equal(registered.error, null);
    assert.equal(registered.status, 204);
    const joined = await guest.client.rpc('publish_room', { p_quota_id: guest.quota, p_room_id: roomId, p_device_id: guest.masked });
    assert.equal(joined.error, null);

    const full = await third.client.rpc('publish_room', { p_quota_id: third.quota, p_room_id: roomId, p_device_id: third.masked });
    assert.equal(full.status, 400);
    assert.equal(full.error?.code, 'P0001');
    assert.equal(full.error?.message, 'QM_ROOM_FULL');

    const access = await guest.client.rpc('check_room_access');
    assert.equal(access.data, 'granted');
  });

  await t.test('insert into messages', async () => {
    const { error, status, data } = await host.client.from('messages')
      .insert({ room_id: roomId, device_id: host.masked, payload: { type: 'event', id: randomUUID() }, relay_auth: host.digest });
    assert.equal(error, null);
    assert.equal(status, 201);
    assert.equal(data, null);
  });

  await t.test('realtime row notification and broadcast', async () => {
    const topic = `room_${roomId.replaceAll('-', '_')}_${sha256(secret).slice(0, 16)}`;
    const change = waitFor('postgres_changes INSERT');
    const broadcast = waitFor('broadcast on the 2.0.0 channel');
    const legacyBroadcast = waitFor('broadcast on the 1.0.0 channel');
    const ownEcho = [];
    const errors = [];
    const guestChannel = await subscribe(guest, topic, {
      change: (c) => change.resolve(c), broadcast: (m) => broadcast.resolve(m), error: (e) => errors.push(e) });
    const legacyChannel = await subscribe(legacy, topic, { broadcast: (m) => legacyBroadcast.resolve(m) });
    const hostChannel = await subscribe(host, topic, { broadcast: (m) => ownEcho.push(m) });

    const envelope = { type: 'event', id: randomUUID() };
    const sent = await hostChannel.send({ type: 'broadcast', event: 'direct_msg',
      payload: { device_id: host.masked, room_id: roomId, payload: envelope } });
    assert.equal(sent, 'ok');
    const got = await broadcast.promise;
    assert.equal(got.payload.payload.id, envelope.id);
    const gotLegacy = await legacyBroadcast.promise;
    assert.equal(gotLegacy.payload.payload.id, envelope.id);

    const rowId = randomUUID();
    const inserted = await host.client.from('messages')
      .insert({ room_id: roomId, device_id: host.masked, payload: { type: 'event', id: rowId }, relay_auth: host.digest });
    assert.equal(inserted.error, null);
    const row = await change.promise;
    assert.equal(row.eventType, 'INSERT');
    assert.equal(row.new.id, rowId);
    assert.equal(row.new.room_id, roomId);
    assert.match(row.new.created_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/);
    assert.equal(ownEcho.length, 0, 'a broadcast does not come back to its sender');
    assert.deepEqual(errors, []);

    for (const [dev, channel] of [[guest, guestChannel], [legacy, legacyChannel], [host, hostChannel]]) {
      await dev.client.removeChannel(channel);
    }
  });

  for (const dev of [host, guest, legacy, third]) dev.client.realtime.disconnect();
});
