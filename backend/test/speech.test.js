import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { tokenFingerprint } from '../src/tokens.js';
import { collectEvents, nextEvent, pcm, sleep, startTestServer, waitFor } from './helpers.js';

const START = { sampleRate: 16000, model: 'nova-3', language: 'en' };

/**
 * A sine of 16 kHz mono 16-bit PCM at half of full scale.
 * @param {number} hertz
 * @param {number} ms
 */
function tone(hertz, ms) {
  const samples = ms * 16;
  const buffer = Buffer.alloc(samples * 2);
  for (let n = 0; n < samples; n += 1) buffer.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * hertz * n) / 16000)), n * 2);
  return buffer;
}

/**
 * A connected speech socket of a logged-in user, closed after the test.
 * @param {import('node:test').TestContext} t
 * @param {import('./helpers.js').TestBackend} backend
 */
async function connectedSocket(t, backend) {
  const { access_token } = await backend.issueTokens();
  const socket = backend.speechSocket(access_token);
  t.after(() => socket.disconnect());
  await nextEvent(socket, 'connect');
  return { socket, token: access_token };
}

/**
 * @param {import('./helpers.js').TestBackend} backend
 * @param {string} sessionId
 */
async function sessionSummary(backend, sessionId) {
  const record = await backend.record();
  return record.sessions.find((/** @type {{ id: string }} */ s) => s.id === sessionId);
}

describe('handshake', () => {
  test('refuses a missing, unknown, expired or revoked token with a message the page treats as an auth failure', async (t) => {
    const backend = await startTestServer(t);
    const revoked = await backend.issueTokens();
    await backend.control('POST', '/revoke', { tokens: 'access' });
    const expired = await backend.issueTokens({ accessTokenTtlSeconds: -5 });
    const valid = await backend.issueTokens();

    const cases = [
      { name: 'no token', token: undefined, message: 'Unauthorized: no token provided' },
      { name: 'empty token', token: '', message: 'Unauthorized: no token provided' },
      { name: 'unknown token', token: `${valid.access_token}x`, message: 'Unauthorized: invalid token' },
      { name: 'expired token', token: expired.access_token, message: 'Unauthorized: jwt expired' },
      { name: 'revoked token', token: revoked.access_token, message: 'Unauthorized: token revoked' },
    ];
    for (const { name, token, message } of cases) {
      const socket = backend.speechSocket(token);
      const error = await nextEvent(socket, 'connect_error');
      socket.disconnect();
      assert.equal(error.message, message, name);
      assert.match(error.message, /Unauthorized|jwt/, name);
    }
    const record = await backend.record();
    assert.equal(record.rejectedConnections.length, cases.length);
    assert.equal(record.connections.length, 0);
    assert.deepEqual(record.rejectedConnections[3].token, { state: 'expired', fingerprint: tokenFingerprint(expired.access_token) });
  });

  test('accepts a valid token over either transport and records the connection by fingerprint', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    for (const transports of [['websocket'], ['polling']]) {
      const socket = backend.speechSocket(access_token, { transports });
      await nextEvent(socket, 'connect');
      socket.disconnect();
    }
    const record = await waitFor(async () => {
      const current = await backend.record();
      return current.connections.every((/** @type {any} */ c) => c.disconnectedAt) && current;
    });
    assert.equal(record.connections.length, 2);
    for (const connection of record.connections) {
      assert.deepEqual(connection.token, { state: 'valid', fingerprint: tokenFingerprint(access_token) });
    }
    assert.ok(!JSON.stringify(record).includes(access_token));
  });

  test('refuses browsers from origins that are not configured', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    for (const [origin, accepted] of [['hostra://localhost', true], ['https://evil.example', false]]) {
      const socket = backend.speechSocket(access_token, { transports: ['websocket'], extraHeaders: { Origin: String(origin) } });
      const outcome = await Promise.race([
        nextEvent(socket, 'connect').then(() => true),
        nextEvent(socket, 'connect_error').then(() => false),
      ]);
      socket.disconnect();
      assert.equal(outcome, accepted, String(origin));
    }
  });

  test('only the speech namespace is served', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    const { io } = await import('socket.io-client');
    const socket = io(`${backend.url}/`, { auth: { token: access_token }, reconnection: false, forceNew: true });
    const error = await nextEvent(socket, 'connect_error');
    socket.disconnect();
    assert.equal(error.message, 'Invalid namespace');
  });
});

describe('speech session', () => {
  test('start, audio, scripted transcripts in order, stop', async (t) => {
    const backend = await startTestServer(t);
    await backend.control('PUT', '/script', {
      steps: [
        { afterAudioMs: 100, event: 'flux:transcript', payload: { transcript: 'good', isFinal: false, turnEvent: 'Update' } },
        { afterAudioMs: 200, event: 'flux:transcript', payload: { transcript: 'good morning', isFinal: false, turnEvent: 'Update' } },
        { afterAudioMs: 300, event: 'flux:transcript', payload: { transcript: 'good morning team', isFinal: true, turnEvent: 'EndOfTurn' } },
      ],
    });
    const { socket } = await connectedSocket(t, backend);
    const events = collectEvents(socket);

    socket.emit('flux:start', START);
    const started = await nextEvent(socket, 'flux:started');
    assert.deepEqual({ ...started, sessionId: undefined }, { ...START, sessionId: undefined });
    assert.equal(typeof started.sessionId, 'string');

    // 150 ms of audio: only the first step is due.
    for (let i = 0; i < 3; i += 1) socket.emit('flux:audio', pcm(50, i));
    await waitFor(() => events.some((e) => e.event === 'flux:transcript'));
    await sleep(100);
    assert.deepEqual(events.filter((e) => e.event === 'flux:transcript').map((e) => e.payload.transcript), ['good']);

    for (let i = 0; i < 4; i += 1) socket.emit('flux:audio', pcm(50));
    await waitFor(() => events.filter((e) => e.event === 'flux:transcript').length === 3);

    socket.emit('flux:stop');
    const disconnected = await nextEvent(socket, 'flux:disconnected');
    assert.deepEqual(disconnected, { code: 1000, reason: 'Session stopped by client' });

    assert.deepEqual(
      events.map((e) => e.event),
      ['flux:started', 'flux:transcript', 'flux:transcript', 'flux:transcript', 'flux:disconnected'],
    );
    assert.deepEqual(
      events.filter((e) => e.event === 'flux:transcript').map((e) => [e.payload.transcript, e.payload.isFinal]),
      [['good', false], ['good morning', false], ['good morning team', true]],
    );

    const summary = await sessionSummary(backend, started.sessionId);
    assert.equal(summary.state, 'stopped');
    assert.equal(summary.audioBytes, 7 * 50 * 32);
    assert.equal(summary.audioPackets, 7);
    assert.deepEqual(summary.options, START);
    const record = await backend.record();
    assert.deepEqual(
      record.socketEvents.filter((/** @type {any} */ e) => e.direction === 'in' && e.event !== 'flux:audio').map((/** @type {any} */ e) => e.event),
      ['flux:start', 'flux:stop'],
    );
  });

  test('the default script sends an interim and then the configured final text', async (t) => {
    const backend = await startTestServer(t, { transcriptText: 'please send the report today', transcriptAfterAudioMs: 400 });
    const { socket } = await connectedSocket(t, backend);
    const events = collectEvents(socket);
    socket.emit('flux:start', START);
    await nextEvent(socket, 'flux:started');

    socket.emit('flux:audio', pcm(390));
    await waitFor(() => events.some((e) => e.event === 'flux:transcript'));
    await sleep(100);
    assert.deepEqual(
      events.filter((e) => e.event === 'flux:transcript').map((e) => e.payload),
      [{ transcript: 'please send the', isFinal: false, turnEvent: 'Update' }],
      'the final waits for its audio',
    );

    socket.emit('flux:audio', pcm(20));
    const final = await nextEvent(socket, 'flux:transcript');
    assert.deepEqual(final, { transcript: 'please send the report today', isFinal: true, turnEvent: 'EndOfTurn' });
  });

  test('audio sent before flux:started is counted apart, and timed steps follow the start', async (t) => {
    const backend = await startTestServer(t);
    await backend.control('PUT', '/script', {
      startDelayMs: 150,
      steps: [{ afterStartMs: 100, event: 'flux:session_warning', payload: { message: 'Session ends in 1 minute' } }],
      onStop: [],
    });
    const { socket } = await connectedSocket(t, backend);
    const events = collectEvents(socket);
    socket.emit('flux:start', START);
    socket.emit('flux:audio', pcm(20));
    const started = await nextEvent(socket, 'flux:started');
    socket.emit('flux:audio', pcm(30));
    const warning = await nextEvent(socket, 'flux:session_warning');
    assert.deepEqual(warning, { message: 'Session ends in 1 minute' });

    socket.emit('flux:stop');
    const summary = await waitFor(async () => {
      const current = await sessionSummary(backend, started.sessionId);
      return current.state === 'stopped' && current;
    });
    assert.equal(summary.audioBytes, 50 * 32);
    assert.equal(summary.audioBytesBeforeStarted, 20 * 32);
    assert.ok(summary.startedAt - summary.createdAt >= 140, 'started after the delay');
    await sleep(50);
    assert.ok(!events.some((e) => e.event === 'flux:disconnected'), 'an empty onStop sends nothing');
  });

  test('a recognising script names each stretch of audio by what it sounds like, numbered within its session', async (t) => {
    const backend = await startTestServer(t);
    await backend.control('PUT', '/script', { recognise: { wordMs: 100 } });
    const { socket } = await connectedSocket(t, backend);
    const events = collectEvents(socket);
    const words = () => events.filter((e) => e.event === 'flux:transcript').map((e) => e.payload.transcript);
    for (const round of [1, 2]) {
      socket.emit('flux:start', START);
      await waitFor(() => events.filter((e) => e.event === 'flux:started').length === round);
      // A low tone, silence, the low tone again and a high one, 100 ms each, sent in packets
      // that do not line up with the stretches.
      const audio = Buffer.concat([tone(440, 100), pcm(100), tone(440, 100), tone(2000, 100)]);
      for (let at = 0; at < audio.length; at += 1000) socket.emit('flux:audio', audio.subarray(at, at + 1000));
      await waitFor(() => words().length === 4 * round);
    }
    assert.deepEqual(words(), ['low1', 'quiet2', 'low3', 'high4', 'low1', 'quiet2', 'low3', 'high4']);
    const finals = events.filter((e) => e.event === 'flux:transcript').map((e) => [e.payload.isFinal, e.payload.turnEvent]);
    assert.ok(finals.every(([isFinal, turn]) => isFinal === true && turn === 'EndOfTurn'));
  });

  test('a script whose recognition has no usable stretch length is refused', async (t) => {
    const backend = await startTestServer(t);
    for (const recognise of [{ wordMs: 0 }, { wordMs: 'long' }, [100]]) {
      await assert.rejects(backend.control('PUT', '/script', { recognise }), /recognise/);
    }
  });

  test('flux:auto_stopped ends the session: later steps and audio are not taken', async (t) => {
    const backend = await startTestServer(t);
    await backend.control('PUT', '/script', {
      steps: [
        { afterAudioMs: 50, event: 'flux:error', payload: { message: 'Recognition is slow' } },
        { afterAudioMs: 100, event: 'flux:auto_stopped', payload: { reason: 'silence', message: 'No speech detected' } },
        { afterAudioMs: 150, event: 'flux:transcript', payload: { transcript: 'never', isFinal: true } },
      ],
    });
    const { socket } = await connectedSocket(t, backend);
    const events = collectEvents(socket);
    socket.emit('flux:start', START);
    const { sessionId } = await nextEvent(socket, 'flux:started');
    socket.emit('flux:audio', pcm(100));
    await nextEvent(socket, 'flux:auto_stopped');
    socket.emit('flux:audio', pcm(100));
    socket.emit('flux:stop');
    await sleep(100);

    assert.deepEqual(events.map((e) => e.event), ['flux:started', 'flux:error', 'flux:auto_stopped']);
    const summary = await sessionSummary(backend, sessionId);
    assert.equal(summary.state, 'auto_stopped');
    assert.equal(summary.audioBytes, 100 * 32);
  });

  test('a new flux:start replaces a running session', async (t) => {
    const backend = await startTestServer(t);
    const { socket } = await connectedSocket(t, backend);
    socket.emit('flux:start', START);
    const first = await nextEvent(socket, 'flux:started');
    socket.emit('flux:audio', pcm(10));
    socket.emit('flux:start', { ...START, language: 'pl' });
    const second = await nextEvent(socket, 'flux:started');
    socket.emit('flux:audio', pcm(20));
    await waitFor(async () => (await sessionSummary(backend, second.sessionId)).audioBytes === 20 * 32);

    assert.notEqual(first.sessionId, second.sessionId);
    assert.equal(second.language, 'pl');
    const old = await sessionSummary(backend, first.sessionId);
    assert.equal(old.state, 'replaced');
    assert.equal(old.audioBytes, 10 * 32);
  });

  test('invalid start options and non-binary audio are answered with flux:error', async (t) => {
    const backend = await startTestServer(t);
    const { socket } = await connectedSocket(t, backend);
    const cases = [
      { send: () => socket.emit('flux:start', { ...START, sampleRate: 48000 }), message: 'Invalid flux:start options: sampleRate must be 16000' },
      { send: () => socket.emit('flux:start', { sampleRate: 16000, language: 'en' }), message: 'Invalid flux:start options: model must be a non-empty string' },
      { send: () => socket.emit('flux:start'), message: 'Invalid flux:start options: flux:start expects an options object' },
      { send: () => socket.emit('flux:audio', [1, 2, 3]), message: 'flux:audio expects binary PCM data' },
    ];
    for (const { send, message } of cases) {
      const error = nextEvent(socket, 'flux:error');
      send();
      assert.deepEqual(await error, { message });
    }
    const record = await backend.record();
    assert.equal(record.sessions.length, 0, 'no session was opened');
  });

  test('audio outside a session is recorded but belongs to no session', async (t) => {
    const backend = await startTestServer(t);
    const { socket } = await connectedSocket(t, backend);
    socket.emit('flux:audio', pcm(10));
    const record = await waitFor(async () => {
      const current = await backend.record();
      return current.socketEvents.some((/** @type {any} */ e) => e.event === 'flux:audio') && current;
    });
    const audio = record.socketEvents.find((/** @type {any} */ e) => e.event === 'flux:audio');
    assert.deepEqual(audio.payload, { bytes: 320, sessionId: null });
  });

  test('kept audio can be read back byte for byte; without keeping it there is none', async (t) => {
    const backend = await startTestServer(t);
    const { socket } = await connectedSocket(t, backend);

    socket.emit('flux:start', START);
    const unkept = await nextEvent(socket, 'flux:started');
    socket.emit('flux:stop');
    await nextEvent(socket, 'flux:disconnected');
    assert.equal((await backend.fetch(`/__control/sessions/${unkept.sessionId}/audio`)).status, 404);

    await backend.control('PUT', '/config', { keepAudio: true });
    socket.emit('flux:start', START);
    const { sessionId } = await nextEvent(socket, 'flux:started');
    const packets = [pcm(10, 1), pcm(20, 2), Buffer.from([0x34, 0x12, 0xff, 0x7f])];
    for (const packet of packets) socket.emit('flux:audio', packet);
    socket.emit('flux:stop');
    await nextEvent(socket, 'flux:disconnected');

    const response = await backend.fetch(`/__control/sessions/${sessionId}/audio`);
    assert.equal(response.status, 200);
    assert.equal(response.headers.get('content-type'), 'application/octet-stream');
    assert.deepEqual(Buffer.from(await response.arrayBuffer()), Buffer.concat(packets));
  });

  test('a dropped connection ends its session', async (t) => {
    const backend = await startTestServer(t);
    const { socket } = await connectedSocket(t, backend);
    socket.emit('flux:start', START);
    const { sessionId } = await nextEvent(socket, 'flux:started');
    socket.disconnect();
    const summary = await waitFor(async () => {
      const current = await sessionSummary(backend, sessionId);
      return current.state !== 'streaming' && current;
    });
    assert.equal(summary.state, 'client_disconnected');
  });
});
