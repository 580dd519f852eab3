import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { nextEvent, startTestServer, waitFor } from './helpers.js';

/**
 * @param {import('node:test').TestContext} t
 * @param {import('./helpers.js').TestBackend} backend
 * @param {string} token
 * @param {object} [options]
 */
function openSocket(t, backend, token, options) {
  const socket = backend.speechSocket(token, options);
  t.after(() => socket.disconnect());
  return socket;
}

/**
 * @param {import('socket.io-client').Socket} socket
 * @returns {Promise<string>} the refusal message, or "connected"
 */
function handshakeOutcome(socket) {
  return Promise.race([
    nextEvent(socket, 'connect').then(() => 'connected'),
    nextEvent(socket, 'connect_error').then((/** @type {Error} */ error) => error.message),
  ]);
}

describe('handshake controls', () => {
  test('refuses the next handshakes with the chosen message whatever the token, then judges tokens again', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    for (const message of ['jwt malformed', 'Unauthorized', 'Server is busy']) {
      await backend.control('PUT', '/speech/handshake', { refuse: { message, times: 2 } });
      const outcomes = [];
      for (let i = 0; i < 3; i += 1) {
        const socket = openSocket(t, backend, access_token);
        outcomes.push(await handshakeOutcome(socket));
        socket.disconnect();
      }
      assert.deepEqual(outcomes, [message, message, 'connected'], message);
    }
    const record = await backend.record();
    assert.equal(record.rejectedConnections.length, 6);
    assert.ok(record.rejectedConnections.every((/** @type {any} */ r) => r.injected === true && r.token.state === 'valid'));
  });

  test('a refusal without a count lasts until it is lifted', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    await backend.control('PUT', '/speech/handshake', { refuse: { message: 'Unauthorized: jwt expired' } });
    for (let i = 0; i < 3; i += 1) {
      const socket = openSocket(t, backend, access_token);
      assert.equal(await handshakeOutcome(socket), 'Unauthorized: jwt expired');
      socket.disconnect();
    }
    const view = await backend.control('PUT', '/speech/handshake', { refuse: null });
    assert.equal(view.refusal, null);
    assert.equal(await handshakeOutcome(openSocket(t, backend, access_token)), 'connected');
  });

  test('holds a handshake back for the chosen time', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    await backend.control('PUT', '/speech/handshake', { delayMs: 300 });
    const began = Date.now();
    assert.equal(await handshakeOutcome(openSocket(t, backend, access_token)), 'connected');
    assert.ok(Date.now() - began >= 280, `connected after ${Date.now() - began} ms`);
  });

  test('a reset forgets delay and refusal', async (t) => {
    const backend = await startTestServer(t);
    await backend.control('PUT', '/speech/handshake', { delayMs: 5000, refuse: { message: 'no' } });
    await backend.control('POST', '/reset');
    const view = await backend.control('GET', '/speech');
    assert.deepEqual({ delay: view.handshakeDelayMs, refusal: view.refusal }, { delay: 0, refusal: null });
  });

  test('refuses malformed settings', async (t) => {
    const backend = await startTestServer(t);
    for (const body of [{ delayMs: -1 }, { refuse: { message: '' } }, { refuse: { message: 'x', times: 0 } }, { refuse: 'x' }, { other: 1 }]) {
      const response = await backend.fetch('/__control/speech/handshake', { method: 'PUT', json: body });
      assert.equal(response.status, 400, JSON.stringify(body));
    }
  });
});

describe('live connection controls', () => {
  test('sends an event to one named connection or to all, and records it', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    const first = openSocket(t, backend, access_token);
    const second = openSocket(t, backend, access_token);
    await Promise.all([nextEvent(first, 'connect'), nextEvent(second, 'connect')]);

    const toFirst = nextEvent(first, 'flux:session_warning');
    const answer = await backend.control('POST', '/speech/emit', { socketId: first.id, event: 'flux:session_warning', payload: { message: 'one minute left' } });
    assert.deepEqual(answer, { sent: 1 });
    assert.deepEqual(await toFirst, { message: 'one minute left' });

    const both = [nextEvent(first, 'flux:error'), nextEvent(second, 'flux:error')];
    assert.deepEqual(await backend.control('POST', '/speech/emit', { event: 'flux:error', payload: { message: 'down' } }), { sent: 2 });
    assert.deepEqual(await Promise.all(both), [{ message: 'down' }, { message: 'down' }]);

    const record = await backend.record();
    const sent = record.socketEvents.filter((/** @type {any} */ e) => e.direction === 'out').map((/** @type {any} */ e) => [e.socketId === first.id, e.event]);
    assert.deepEqual(sent.slice(0, 1), [[true, 'flux:session_warning']]);
    assert.equal(sent.length, 3);
  });

  test('answers 404 for a connection that is not live and 409 when none is', async (t) => {
    const backend = await startTestServer(t);
    const unknown = await backend.fetch('/__control/speech/emit', { method: 'POST', json: { socketId: 'nope', event: 'flux:error' } });
    assert.equal(unknown.status, 404);
    const none = await backend.fetch('/__control/speech/disconnect', { method: 'POST', json: { mode: 'close' } });
    assert.equal(none.status, 409);
    const bad = await backend.fetch('/__control/speech/disconnect', { method: 'POST', json: { mode: 'explode' } });
    assert.equal(bad.status, 400);
  });

  test('a closed connection is told and stays down; a cut one reconnects by itself', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    const cases = [
      { mode: 'close', reason: 'io server disconnect', reconnects: false },
      { mode: 'cut', reason: 'transport close', reconnects: true },
    ];
    for (const { mode, reason, reconnects } of cases) {
      const socket = openSocket(t, backend, access_token, { reconnection: true, reconnectionDelay: 50, reconnectionDelayMax: 50 });
      await nextEvent(socket, 'connect');
      const oldId = socket.id;
      const disconnected = nextEvent(socket, 'disconnect');
      await backend.control('POST', '/speech/disconnect', { mode, socketId: socket.id });
      assert.equal(await disconnected, reason, mode);
      if (reconnects) {
        await nextEvent(socket, 'connect');
        assert.notEqual(socket.id, oldId);
      }
      const view = await waitFor(async () => {
        const current = await backend.control('GET', '/speech');
        return current.liveSockets.includes(oldId) ? null : current;
      });
      assert.equal(view.liveSockets.length, reconnects ? 1 : 0, mode);
      socket.disconnect();
      await waitFor(async () => (await backend.control('GET', '/speech')).liveSockets.length === 0);
    }
  });

  test('records the transport each connection came in on', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    await nextEvent(openSocket(t, backend, access_token, { transports: ['websocket', 'polling'] }), 'connect');
    await nextEvent(openSocket(t, backend, access_token, { transports: ['polling'] }), 'connect');
    const record = await backend.record();
    assert.deepEqual(record.connections.map((/** @type {any} */ c) => c.transport), ['websocket', 'polling']);
  });
});
