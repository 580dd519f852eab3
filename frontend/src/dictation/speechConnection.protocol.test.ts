// The speech connection against the real stand-in backend: what goes over the wire, and
// what the page makes of what comes back. The backend's record is the oracle.
import { createHash } from 'node:crypto';
import { Fetch } from 'engine.io-client';
import { io } from 'socket.io-client';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AuthState } from '../bridge/types';
import { eventually, HEAVY_TEST_MS } from '../test/deadlines';
import { audioPayload } from '../test/audioPayload';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { FakeDictationLink } from '../test/fakeDictationLink';
import { StandInBackend, type TokenPair } from '../test/standInBackend';
import {
  AUTH_FAILED_MESSAGE,
  NOT_AUTHENTICATED_MESSAGE,
  openSpeechConnection,
  type SpeechAuth,
  type SpeechConnection,
  type SpeechSocket,
} from './speechConnection';

interface SocketEventRecord {
  socketId: string;
  direction: 'in' | 'out';
  event: string;
  payload: { bytes?: number; sessionId?: string | null } | null;
}

interface BackendRecord {
  connections: { socketId: string; token: { state: string; fingerprint?: string }; transport: string; disconnectedAt?: number }[];
  rejectedConnections: { message: string; injected?: boolean }[];
  socketEvents: SocketEventRecord[];
  sessions: { id: string; state: string; audioBytes: number; audioPackets: number; audioBytesBeforeStarted: number; options: unknown }[];
}

const START = { sampleRate: 16000, model: 'nova-3', language: 'en' };
const fingerprint = (token: string) => createHash('sha256').update(token).digest('hex').slice(0, 16);

/** Logins and renewals as the backend issues them, through its control API. */
class BackendAuth implements SpeechAuth {
  token: string | null = null;
  /** What the renewal with retries does: issue a new pair, or answer true and keep the token. */
  renewal: 'issue' | 'keep' = 'issue';
  logouts = 0;
  #callbacks: ((state: AuthState) => void)[] = [];

  constructor(private readonly backend: StandInBackend) {}

  async login(): Promise<string> {
    const pair = await this.backend.control<TokenPair>('POST', '/tokens');
    this.token = pair.access_token;
    return pair.access_token;
  }

  async getAuthState(): Promise<AuthState> {
    return { user: null, access_token: this.token, refresh_token: this.token ? 'refresh' : null, styles: [], selected_style_id: null };
  }

  async getTokenExpiry() {
    return { isExpired: this.token === null };
  }

  async ensureValidToken() {
    return this.token !== null;
  }

  async refreshAccessTokenWithRetry() {
    if (this.renewal === 'keep') return true;
    await this.login();
    this.#notify();
    return true;
  }

  async renewWithRetry() {
    await this.refreshAccessTokenWithRetry();
    return 'usable' as const;
  }

  async logout() {
    this.logouts += 1;
    this.token = null;
    this.#notify();
  }

  onAuthChange(callback: (state: AuthState) => void) {
    this.#callbacks.push(callback);
    return () => {
      this.#callbacks = this.#callbacks.filter((other) => other !== callback);
    };
  }

  #notify() {
    for (const callback of [...this.#callbacks]) void this.getAuthState().then(callback);
  }
}

describe('speech connection against the stand-in backend', () => {
  let backend: StandInBackend;
  let bridge: FakeBridge;
  let auth: BackendAuth;
  let dictation: FakeDictationLink;
  let connection: SpeechConnection | null;

  const record = () => backend.control<BackendRecord>('GET', '/record');
  const liveConnections = async () => (await record()).connections.filter((c) => c.disconnectedAt === undefined);
  const audioArrived = async () =>
    (await record()).socketEvents.filter((e) => e.direction === 'in' && e.event === 'flux:audio').map((e) => e.payload?.bytes);
  const open = () => {
    connection = openSpeechConnection({ auth, dictation, backendUrl: backend.url });
    return connection;
  };
  const connected = async () => {
    await eventually(() => expect(connection?.isConnected()).toBe(true));
  };
  const packet = (size: number, fill: number) => new Array<number>(size).fill(fill);

  beforeAll(async () => {
    backend = await StandInBackend.start();
  });
  afterAll(async () => {
    await backend.stop();
  });

  beforeEach(async () => {
    await backend.control('POST', '/reset');
    bridge = installFakeBridge({
      stop_mouse_hook_cmd: () => null,
      stop_audio_capture: () => null,
      'plugin:window|hide': () => null,
    });
    auth = new BackendAuth(backend);
    dictation = new FakeDictationLink();
    connection = null;
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });

  afterEach(async () => {
    connection?.dispose();
    await eventually(async () => expect(await liveConnections()).toEqual([]));
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  it('connects over a websocket with the access token in the handshake', async () => {
    const token = await auth.login();
    dictation.connectionError = 'stale';
    open();
    await connected();
    expect(dictation.connectionError).toBe('');
    const { connections } = await record();
    expect(connections).toHaveLength(1);
    expect(connections[0].token).toEqual({ state: 'valid', fingerprint: fingerprint(token) });
    expect(connections[0].transport).toBe('websocket');
  });

  it('without a login opens no connection', async () => {
    open();
    await eventually(() => expect(dictation.connectionError).toBe(NOT_AUTHENTICATED_MESSAGE));
    expect((await record()).connections).toEqual([]);
  });

  describe('refused handshakes', () => {
    it.each(['jwt malformed', 'Unauthorized'])('"%s" renews the token and connects with the new one', async (message) => {
      await auth.login();
      await backend.control('PUT', '/speech/handshake', { refuse: { message, times: 1 } });
      open();
      await eventually(async () => expect((await record()).connections).toHaveLength(1));
      await connected();
      const { connections, rejectedConnections } = await record();
      expect(rejectedConnections.map((r) => r.message)).toEqual([message]);
      expect(connections.map((c) => c.token)).toEqual([{ state: 'valid', fingerprint: fingerprint(auth.token!) }]);
      expect(dictation.messages).toEqual([AUTH_FAILED_MESSAGE, '']);
    });

    it('another refusal is shown as it is, and nothing is renewed', async () => {
      const token = await auth.login();
      await backend.control('PUT', '/speech/handshake', { refuse: { message: 'Server is busy', times: 1 } });
      open();
      await eventually(() => expect(dictation.connectionError).toBe('Connection failed: Server is busy'));
      expect(auth.token).toBe(token);
      expect((await record()).connections).toEqual([]);
    });

    it('a revoked token that still has time left ends in a logout and a login request, not a loop', async () => {
      await auth.login();
      await backend.control('POST', '/revoke', { tokens: 'access' });
      auth.renewal = 'keep';
      open();
      await eventually(() => expect(auth.logouts).toBe(1));
      await eventually(() => expect(bridge.callsOf('plugin:event|emit')).toEqual([{ event: 'auth:show-login-dialog' }]));
      await eventually(() => expect(dictation.connectionError).toBe(NOT_AUTHENTICATED_MESSAGE));
      expect((await record()).rejectedConnections.map((r) => r.message)).toEqual(['Unauthorized: token revoked']);
    });
  });

  it('holds audio until the session has started, then sends it as binary in arrival order', async () => {
    await auth.login();
    await backend.control('PUT', '/config', { keepAudio: true });
    await backend.control('PUT', '/script', { startDelayMs: 200, steps: [], onStop: [] });
    open();
    await connected();

    dictation.listening = true;
    connection!.startSpeech(START);
    const early = [packet(10, 1), packet(20, 2), packet(30, 3)];
    for (const bytes of early) bridge.emitEvent('audio-data', audioPayload(bytes));
    await eventually(async () => expect(await audioArrived()).toEqual([10, 20, 30]));
    bridge.emitEvent('audio-data', audioPayload(packet(40, 4)));
    bridge.emitEvent('audio-data', audioPayload([0x34, 0x12, 0xff, 0x7f]));
    connection!.stopSpeech();

    const session = await eventually(async () => {
      const found = (await record()).sessions[0];
      expect(found?.state).toBe('stopped');
      return found;
    });
    expect(session.options).toEqual(START);
    expect(session.audioBytesBeforeStarted).toBe(0);
    expect(session.audioPackets).toBe(5);
    expect(await audioArrived()).toEqual([10, 20, 30, 40, 4]);
    const response = await fetch(`${backend.url}/__control/sessions/${session.id}/audio`);
    const kept = [...new Uint8Array(await response.arrayBuffer())];
    expect(kept).toEqual([...early.flat(), ...packet(40, 4), 0x34, 0x12, 0xff, 0x7f]);
  });

  // The page's script polls with the client's Fetch transport, not the XMLHttpRequest one the
  // client ships as its default; should the connection ever poll, the audio must still arrive.
  it('over long-polling with fetch, a session gets its audio as sent', async () => {
    await auth.login();
    await backend.control('PUT', '/config', { keepAudio: true });
    connection = openSpeechConnection({
      auth,
      dictation,
      backendUrl: backend.url,
      createSocket: (url, options): SpeechSocket => io(url, { ...options, transports: [Fetch] }),
    });
    await connected();
    expect((await record()).connections.map((c) => c.transport)).toEqual(['polling']);

    dictation.listening = true;
    connection.startSpeech(START);
    await eventually(async () => expect((await record()).sessions[0]?.state).toBe('streaming'));
    const sent = [packet(3200, 7), [0x34, 0x12, 0x00, 0xff, 0x7f, 0x80]];
    for (const bytes of sent) bridge.emitEvent('audio-data', audioPayload(bytes));
    await eventually(async () => expect(await audioArrived()).toEqual([3200, 6]));
    connection.stopSpeech();

    const session = await eventually(async () => {
      const found = (await record()).sessions[0];
      expect(found?.state).toBe('stopped');
      return found;
    });
    const response = await fetch(`${backend.url}/__control/sessions/${session.id}/audio`);
    expect([...new Uint8Array(await response.arrayBuffer())]).toEqual(sent.flat());
  });

  it('drops audio while no dictation listens', async () => {
    await auth.login();
    open();
    await connected();
    connection!.startSpeech(START);
    await eventually(async () => expect((await record()).sessions[0]?.state).toBe('streaming'));
    bridge.emitEvent('audio-data', audioPayload(packet(8, 1)));
    connection!.stopSpeech();
    await eventually(async () => expect((await record()).sessions[0]?.state).toBe('stopped'));
    expect(await audioArrived()).toEqual([]);
  });

  it('hands the scripted transcripts on in order, and the automatic stop ends the dictation', async () => {
    await auth.login();
    await backend.control('PUT', '/script', {
      steps: [
        { afterAudioMs: 1, event: 'flux:transcript', payload: { transcript: 'good', isFinal: false, turnEvent: 'Update' } },
        { afterAudioMs: 2, event: 'flux:transcript', payload: { transcript: 'good morning', isFinal: true, turnEvent: 'EndOfTurn' } },
        { afterAudioMs: 2, event: 'flux:auto_stopped', payload: { reason: 'silence', message: 'No speech detected' } },
      ],
    });
    open();
    await connected();
    dictation.listening = true;
    connection!.startSpeech(START);
    bridge.emitEvent('audio-data', audioPayload(packet(64, 0)));
    bridge.emitEvent('audio-data', audioPayload(packet(64, 0)));

    await eventually(() => expect(dictation.steps).toContain('reset after stop'));
    expect(dictation.transcripts).toEqual([
      { transcript: 'good', isFinal: false, turnEvent: 'Update' },
      { transcript: 'good morning', isFinal: true, turnEvent: 'EndOfTurn' },
    ]);
    expect(dictation.listening).toBe(false);
    expect(bridge.calls.map(({ cmd }) => cmd).filter((cmd) => !cmd.startsWith('plugin:event'))).toEqual([
      'stop_mouse_hook_cmd',
      'stop_audio_capture',
      'plugin:window|hide',
    ]);
    const incoming = (await record()).socketEvents.filter((e) => e.direction === 'in').map((e) => e.event);
    expect(incoming).not.toContain('flux:stop');
  });

  it('shows what the backend sends as an error or a warning', async () => {
    await auth.login();
    open();
    await connected();
    await backend.control('POST', '/speech/emit', { event: 'flux:error', payload: { message: 'Recognition is slow' } });
    await eventually(() => expect(dictation.connectionError).toBe('Recognition is slow'));
    await backend.control('POST', '/speech/emit', { event: 'flux:session_warning', payload: { message: 'One minute left' } });
    await eventually(() => expect(dictation.connectionError).toBe('One minute left'));
  });

  it('after a cut transport reconnects by itself and opens a new speech session that gets the audio held meanwhile', async () => {
    await auth.login();
    open();
    await connected();
    dictation.listening = true;
    connection!.startSpeech(START);
    await eventually(async () => expect((await record()).sessions[0]?.state).toBe('streaming'));
    bridge.emitEvent('audio-data', audioPayload(packet(10, 1)));
    await eventually(async () => expect(await audioArrived()).toEqual([10]));

    await backend.control('POST', '/speech/disconnect', { mode: 'cut' });
    await eventually(() => expect(connection?.isConnected()).toBe(false));
    bridge.emitEvent('audio-data', audioPayload(packet(20, 2)));
    await eventually(async () => expect(await liveConnections()).toHaveLength(1));
    await connected();
    await eventually(async () => expect((await record()).sessions[1]?.state).toBe('streaming'));
    bridge.emitEvent('audio-data', audioPayload(packet(30, 3)));
    // No final confirmed the first packet before the cut: the new session hears it again.
    await eventually(async () => expect(await audioArrived()).toEqual([10, 10, 20, 30]));

    const { socketEvents, connections, sessions } = await record();
    expect(connections).toHaveLength(2);
    expect(socketEvents.filter((e) => e.direction === 'in' && e.event === 'flux:start').map((e) => e.socketId)).toEqual(
      connections.map((c) => c.socketId),
    );
    expect(sessions.map((session) => session.audioBytes)).toEqual([10, 60]);
    expect(dictation.steps).toContain('next session');
  });

  it('is not connected while the backend holds the handshake back', async () => {
    await auth.login();
    await backend.control('PUT', '/speech/handshake', { delayMs: 400 });
    open();
    await eventually(async () => expect((await record()).connections).toEqual([]));
    expect(connection!.isConnected()).toBe(false);
    await connected();
    expect((await record()).connections).toHaveLength(1);
  });
}, HEAVY_TEST_MS);
