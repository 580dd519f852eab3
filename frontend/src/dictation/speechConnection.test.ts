import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AuthState } from '../bridge/types';
import { audioPayload } from '../test/audioPayload';
import { CommandError, installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { FakeDictationLink } from '../test/fakeDictationLink';
import { fakeSpeechSockets } from '../test/fakeSpeechSocket';
import {
  AUTH_EXPIRED_MESSAGE,
  AUTH_FAILED_MESSAGE,
  CONNECTION_LOST_MESSAGE,
  IDLE_RECONNECT_MS,
  MAX_SESSION_RESTARTS,
  NOT_AUTHENTICATED_MESSAGE,
  openSpeechConnection,
  type SpeechAuth,
  type SpeechConnection,
} from './speechConnection';

const MINUTE = 60_000;
const START_OPTIONS = { sampleRate: 16000, model: 'nova-3', language: 'en' };
const BACKEND = 'https://backend.test';

/** Lets every pending promise and zero-delay timer run. */
const settle = async (rounds = 3) => {
  for (let i = 0; i < rounds; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

/**
 * The session service as the connection sees it, with tokens that expire: a renewal (which
 * takes a network round trip) issues a new token and tells every subscriber.
 */
class FakeAuth implements SpeechAuth {
  token: string | null = 'token-1';
  now = 0;
  expiresAt = 60 * MINUTE;
  lifetime = 60 * MINUTE;
  renewals = 0;
  renewalWorks = true;
  /** What the renewal with retries answers: renew for real, or a bare answer without renewing. */
  retryAnswer: 'renew' | boolean = 'renew';
  /** Why a renewal with retries that did not succeed failed. */
  failure: 'refused' | 'unavailable' = 'refused';
  retries = 0;
  logouts = 0;
  #callbacks: ((state: AuthState) => void)[] = [];
  #heldRetry: Promise<void> | null = null;

  snapshot(): AuthState {
    return { user: null, access_token: this.token, refresh_token: this.token ? 'refresh' : null, styles: [], selected_style_id: null };
  }

  async getAuthState() {
    return this.snapshot();
  }

  async getTokenExpiry() {
    return { isExpired: this.token === null || this.now >= this.expiresAt };
  }

  async ensureValidToken() {
    if (this.token === null) return false;
    return this.expiresAt - this.now < 10 * MINUTE ? this.renew() : true;
  }

  async renew(): Promise<boolean> {
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (!this.renewalWorks || this.token === null) return false;
    this.renewals += 1;
    this.token = `token-${this.renewals + 1}`;
    this.expiresAt = this.now + this.lifetime;
    this.notify();
    return true;
  }

  /** Keeps the next renewal with retries waiting until the returned function is called. */
  holdRetry(): () => void {
    let release = () => {};
    this.#heldRetry = new Promise((resolve) => {
      release = () => resolve();
    });
    return release;
  }

  async refreshAccessTokenWithRetry() {
    this.retries += 1;
    if (this.#heldRetry) await this.#heldRetry;
    return this.retryAnswer === 'renew' ? this.renew() : this.retryAnswer;
  }

  async renewWithRetry() {
    return (await this.refreshAccessTokenWithRetry()) ? ('usable' as const) : this.failure;
  }

  async logout() {
    this.logouts += 1;
    this.token = null;
    this.notify();
  }

  onAuthChange(callback: (state: AuthState) => void) {
    this.#callbacks.push(callback);
    return () => {
      this.#callbacks = this.#callbacks.filter((other) => other !== callback);
    };
  }

  subscribers() {
    return this.#callbacks.length;
  }

  notify() {
    const state = this.snapshot();
    for (const callback of [...this.#callbacks]) callback(state);
  }
}

describe('speech connection', () => {
  let bridge: FakeBridge;
  let auth: FakeAuth;
  let dictation: FakeDictationLink;
  let sockets: ReturnType<typeof fakeSpeechSockets>;
  let connection: SpeechConnection | null;
  let errors: unknown[][];

  const open = async () => {
    connection = openSpeechConnection({ auth, dictation, backendUrl: BACKEND, createSocket: sockets.create });
    await settle();
    return connection;
  };
  /** A connected socket, and a dictation that listens. */
  const openListening = async () => {
    await open();
    const socket = sockets.latest();
    socket.accept();
    dictation.listening = true;
    return socket;
  };
  const audio = (...bytes: number[]) => bridge.emitEvent('audio-data', audioPayload(bytes));
  const loginRequests = () => bridge.callsOf('plugin:event|emit').filter((args) => args.event === 'auth:show-login-dialog').length;

  beforeEach(() => {
    bridge = installFakeBridge({
      stop_mouse_hook_cmd: () => null,
      stop_audio_capture: () => null,
      'plugin:window|hide': () => null,
    });
    auth = new FakeAuth();
    dictation = new FakeDictationLink();
    sockets = fakeSpeechSockets();
    connection = null;
    errors = [];
    vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => {
      errors.push(values);
    });
  });

  afterEach(() => {
    connection?.dispose();
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  describe('setting up', () => {
    it('opens one socket to the speech namespace with the token and the reconnection settings', async () => {
      await open();
      expect(sockets.sockets).toHaveLength(1);
      const socket = sockets.latest();
      expect(socket.url).toBe('https://backend.test/flux-speech');
      expect(socket.options).toEqual({
        transports: ['websocket', 'polling'],
        auth: { token: 'token-1' },
        reconnection: true,
        reconnectionAttempts: 5,
        reconnectionDelay: 1000,
        timeout: 20000,
      });
      expect(dictation.steps).toEqual(['reset for new connection']);
    });

    it('without a token opens nothing; a completed login connects, and "connect" clears the message', async () => {
      auth.token = null;
      await open();
      expect(sockets.sockets).toHaveLength(0);
      expect(dictation.connectionError).toBe(NOT_AUTHENTICATED_MESSAGE);

      auth.token = 'fresh';
      auth.notify();
      await settle();
      expect(sockets.latest().options.auth).toEqual({ token: 'fresh' });
      sockets.latest().accept();
      expect(dictation.connectionError).toBe('');
    });

    it('a blank token counts as none', async () => {
      auth.token = '  ';
      await open();
      expect(sockets.sockets).toHaveLength(0);
      expect(dictation.connectionError).toBe(NOT_AUTHENTICATED_MESSAGE);
    });

    it('a token that cannot be made valid opens nothing', async () => {
      auth.expiresAt = 5 * MINUTE;
      auth.renewalWorks = false;
      await open();
      expect(sockets.sockets).toHaveLength(0);
      expect(dictation.connectionError).toBe(AUTH_EXPIRED_MESSAGE);
    });

    it('the first set-up renews a token that expires soon and connects with the new one', async () => {
      auth.expiresAt = 9 * MINUTE;
      await open();
      await settle();
      expect(auth.renewals).toBe(1);
      expect(sockets.sockets.map((socket) => socket.options.auth.token)).toEqual(['token-2']);
      expect(sockets.sockets.filter((socket) => !socket.disconnected)).toHaveLength(1);
    });

    it('renews only a little with a backend whose tokens last ten minutes or less', async () => {
      // Every renewal tells every subscriber, and the connection sets itself up again on each
      // such change; renewing early there as well would renew forever.
      auth.lifetime = 5 * MINUTE;
      auth.expiresAt = 5 * MINUTE;
      await open();
      await settle(30);
      expect(auth.renewals).toBe(1);
      expect(sockets.sockets.filter((socket) => !socket.disconnected).map((socket) => socket.options.auth.token)).toEqual(['token-2']);
    });

    it('a set-up after an auth change still renews a token that has expired', async () => {
      await open();
      auth.now = auth.expiresAt + 1;
      auth.notify();
      await settle();
      expect(auth.renewals).toBe(1);
      expect(sockets.latest().options.auth.token).toBe('token-2');
    });

    it('only the newest of overlapping set-ups installs its socket, and the replaced one is closed', async () => {
      await open();
      const first = sockets.latest();
      auth.notify();
      auth.notify();
      auth.notify();
      await settle();
      const live = sockets.sockets.filter((socket) => !socket.disconnected);
      expect(live).toHaveLength(1);
      expect(first.disconnected).toBe(true);
      expect(sockets.sockets).toHaveLength(2);
    });

    it('ends the auth-change subscription, the audio listener and the socket when disposed', async () => {
      await open();
      const socket = sockets.latest();
      await settle();
      expect(bridge.listenerCount('audio-data')).toBe(1);
      connection!.dispose();
      connection = null;
      await settle();
      expect(socket.disconnected).toBe(true);
      expect(auth.subscribers()).toBe(0);
      expect(bridge.listenerCount('audio-data')).toBe(0);
    });

    it('a set-up still running when disposed installs nothing', async () => {
      auth.expiresAt = 5 * MINUTE;
      connection = openSpeechConnection({ auth, dictation, backendUrl: BACKEND, createSocket: sockets.create });
      connection.dispose();
      connection = null;
      await settle();
      expect(sockets.sockets).toHaveLength(0);
    });
  });

  describe('audio', () => {
    it('holds packets until "flux:started", then sends them in arrival order ahead of later ones', async () => {
      const socket = await openListening();
      audio(1, 2);
      audio(3);
      audio(4, 5, 6);
      expect(socket.audioSent()).toEqual([]);
      socket.send('flux:started', { sessionId: 's' });
      audio(7);
      expect(socket.audioSent()).toEqual([[1, 2], [3], [4, 5, 6], [7]]);
      expect(socket.emitted.every(({ args }) => args.length === 1 && args[0] instanceof Uint8Array)).toBe(true);
    });

    it('keeps packets held while the socket is down after "flux:started", and sends them ahead of the next one once it is up', async () => {
      await open();
      const socket = sockets.latest();
      dictation.listening = true;
      audio(1);
      socket.send('flux:started');
      audio(2);
      expect(socket.audioSent()).toEqual([]);
      socket.accept();
      audio(3);
      expect(socket.audioSent()).toEqual([[1], [2], [3]]);
    });

    it('drops packets while not listening, whatever the connection', async () => {
      await open();
      const socket = sockets.latest();
      audio(1);
      socket.accept();
      socket.send('flux:started');
      audio(2);
      dictation.listening = true;
      audio(3);
      expect(socket.audioSent()).toEqual([[3]]);
    });

    it('after a reconnection of the client asks for a new speech session and sends it the audio held while down', async () => {
      const socket = await openListening();
      connection!.startSpeech(START_OPTIONS);
      socket.send('flux:started');
      audio(1);
      socket.drop();
      audio(2);
      socket.accept();
      audio(3);
      expect(socket.emittedEvents()).toEqual(['flux:start', 'flux:audio', 'flux:start']);
      expect(socket.emitted[2].args).toEqual([START_OPTIONS]);
      expect(dictation.steps).toContain('next session');
      socket.send('flux:started');
      audio(4);
      // No final confirmed packet 1 before the drop: the new session gets it again.
      expect(socket.audioSent()).toEqual([[1], [1], [2], [3], [4]]);
    });

    it('a reconnection after the dictation has stopped asks for no session', async () => {
      const socket = await openListening();
      connection!.startSpeech(START_OPTIONS);
      connection!.stopSpeech();
      dictation.listening = false;
      socket.drop();
      socket.accept();
      expect(socket.emittedEvents()).toEqual(['flux:start', 'flux:stop']);
    });

    it('a reset empties the held packets and waits for a new "flux:started"', async () => {
      const socket = await openListening();
      socket.send('flux:started');
      audio(1);
      connection!.resetAudio();
      audio(2);
      expect(socket.audioSent()).toEqual([[1]]);
      socket.send('flux:started');
      expect(socket.audioSent()).toEqual([[1], [2]]);
    });

    it('"flux:start" and "flux:stop" go on the current socket, and nowhere without one', async () => {
      auth.token = null;
      await open();
      connection!.startSpeech({ sampleRate: 16000, model: 'nova-3', language: 'en' });
      connection!.stopSpeech();
      expect(sockets.sockets).toHaveLength(0);

      auth.token = 'fresh';
      auth.notify();
      await settle();
      const socket = sockets.latest();
      socket.accept();
      connection!.startSpeech({ sampleRate: 16000, model: 'nova-3', language: 'pl' });
      connection!.stopSpeech();
      expect(socket.emitted).toEqual([
        { event: 'flux:start', args: [{ sampleRate: 16000, model: 'nova-3', language: 'pl' }] },
        { event: 'flux:stop', args: [] },
      ]);
    });
  });

  describe('connection errors', () => {
    it.each([
      ['jwt expired', AUTH_FAILED_MESSAGE, 1],
      ['Unauthorized', AUTH_FAILED_MESSAGE, 1],
      ['JWT expired', 'Connection failed: JWT expired', 0],
      ['unauthorized', 'Connection failed: unauthorized', 0],
      ['timeout', 'Connection failed: timeout', 0],
    ])('"%s" shows "%s" and starts %i recoveries', async (message, shown, recoveries) => {
      auth.retryAnswer = false;
      const release = auth.holdRetry();
      await open();
      sockets.latest().refuse(message);
      expect(dictation.connectionError).toBe(shown);
      await settle();
      expect(auth.retries).toBe(recoveries);
      expect(errors.map((values) => values[0])).toEqual([
        '[Frontend] Socket connection error:',
        '[Frontend] This may indicate CORS or authentication issues',
        ...(recoveries ? ['[Frontend] Authentication failed - token may be invalid or expired'] : []),
      ]);
      expect(errors[0][1]).toBe(message);
      release();
    });

    it('a second refusal during the recovery only sets the message', async () => {
      const release = auth.holdRetry();
      await open();
      const socket = sockets.latest();
      socket.refuse('jwt expired');
      await settle();
      dictation.connectionError = '';
      socket.refuse('jwt malformed');
      await settle();
      expect(auth.retries).toBe(1);
      expect(dictation.connectionError).toBe(AUTH_FAILED_MESSAGE);
      release();
      await settle();
      expect(auth.renewals).toBe(1);
      expect(sockets.latest().options.auth.token).toBe('token-2');
    });

    it('a recovery that renewed the token connects again with the new token', async () => {
      await open();
      sockets.latest().refuse('Unauthorized: jwt expired');
      await settle();
      expect(auth.renewals).toBe(1);
      const live = sockets.sockets.filter((socket) => !socket.disconnected);
      expect(live.map((socket) => socket.options.auth.token)).toEqual(['token-2']);
      expect(auth.logouts).toBe(0);
      expect(loginRequests()).toBe(0);
    });

    it('a recovery that renewed nothing (the refused token still has time left) logs out and asks for a login', async () => {
      // The renewal with retries answers true when the stored token is still fresh. Counting
      // that as a recovery would reconnect with the same refused token forever.
      auth.retryAnswer = true;
      await open();
      sockets.latest().refuse('Unauthorized: token revoked');
      await settle();
      expect(auth.logouts).toBe(1);
      expect(loginRequests()).toBe(1);
      expect(sockets.sockets).toHaveLength(1);
      expect(dictation.connectionError).toBe(NOT_AUTHENTICATED_MESSAGE);
    });

    it('a failed recovery logs out and asks for a login', async () => {
      auth.retryAnswer = false;
      await open();
      sockets.latest().refuse('jwt expired');
      await settle();
      expect(auth.logouts).toBe(1);
      expect(loginRequests()).toBe(1);
    });
  });

  describe('while a dictation runs', () => {
    it('a reconnect waits until the dictation has ended', async () => {
      const socket = await openListening();
      auth.notify();
      await settle();
      expect(sockets.sockets).toHaveLength(1);
      expect(socket.disconnected).toBe(false);
      expect(dictation.steps).toEqual(['reset for new connection']);

      dictation.listening = false;
      dictation.stopping = true;
      connection!.dictationEnded();
      await settle();
      expect(sockets.sockets).toHaveLength(1);

      dictation.stopping = false;
      connection!.dictationEnded();
      await settle();
      expect(sockets.sockets).toHaveLength(2);
      expect(socket.disconnected).toBe(true);
    });

    it('a recovery during a dictation connects again at once and the dictation carries on', async () => {
      await open();
      dictation.listening = true;
      connection!.startSpeech(START_OPTIONS);
      audio(1);
      sockets.latest().refuse('jwt expired');
      await settle();
      expect(auth.renewals).toBe(1);
      expect(sockets.sockets).toHaveLength(2);
      expect(sockets.sockets[0].disconnected).toBe(true);
      // Audio captured while no connection carries it is kept, and the dictation is told.
      expect(dictation.steps).toEqual(['reset for new connection', 'stalled']);
      const socket = sockets.latest();
      expect(socket.options.auth.token).toBe('token-2');
      socket.accept();
      socket.send('flux:started');
      expect(socket.emittedEvents()).toEqual(['flux:start', 'flux:audio']);
      expect(socket.audioSent()).toEqual([[1]]);
    });

    it('nothing waits when no reconnect was asked for', async () => {
      await open();
      connection!.dictationEnded();
      await settle();
      expect(sockets.sockets).toHaveLength(1);
    });
  });

  describe('when the speech is lost during a dictation', () => {
    it('a session the backend ends is asked for again on the same socket, up to the limit; a transcript resets the count', async () => {
      const socket = await openListening();
      connection!.startSpeech(START_OPTIONS);
      socket.send('flux:started');
      for (let ended = 1; ended <= MAX_SESSION_RESTARTS; ended += 1) socket.send('flux:disconnected', { code: 1011, reason: 'upstream' });
      socket.send('flux:transcript', { transcript: 'hello', isFinal: true });
      for (let ended = 1; ended <= MAX_SESSION_RESTARTS; ended += 1) socket.send('flux:disconnected', { code: 1011, reason: 'upstream' });
      const starts = () => socket.emittedEvents().filter((event) => event === 'flux:start').length;
      expect(starts()).toBe(1 + 2 * MAX_SESSION_RESTARTS);
      expect(dictation.steps.filter((step) => step === 'next session')).toHaveLength(2 * MAX_SESSION_RESTARTS);
      expect(dictation.listening).toBe(true);

      socket.send('flux:disconnected', { code: 1011, reason: 'upstream' });
      await settle();
      expect(starts()).toBe(1 + 2 * MAX_SESSION_RESTARTS);
      expect(dictation.steps.at(-1)).toBe(`lost: ${CONNECTION_LOST_MESSAGE} (show-message)`);
    });

    it('"flux:disconnected" after the stop, or while idle, asks for nothing', async () => {
      const socket = await openListening();
      connection!.startSpeech(START_OPTIONS);
      connection!.stopSpeech();
      socket.send('flux:disconnected', { code: 1000, reason: 'Session stopped by client' });
      dictation.listening = false;
      socket.send('flux:disconnected', { code: 1000, reason: 'Session stopped by client' });
      expect(socket.emittedEvents()).toEqual(['flux:start', 'flux:stop']);
      expect(dictation.steps).not.toContain('next session');
    });

    it('a client that gives up reconnecting ends the dictation with what was recognised', async () => {
      const socket = await openListening();
      connection!.startSpeech(START_OPTIONS);
      socket.drop();
      socket.giveUp();
      await settle();
      expect(dictation.steps.at(-1)).toBe(`lost: ${CONNECTION_LOST_MESSAGE} (show-message)`);
      expect(dictation.connectionError).toBe(CONNECTION_LOST_MESSAGE);
    });

    it('a refused token that cannot be renewed ends the dictation before logging out and asking for a login', async () => {
      auth.retryAnswer = false;
      const socket = await openListening();
      connection!.startSpeech(START_OPTIONS);
      let logoutsWhenEnded = -1;
      let loginsWhenEnded = -1;
      dictation.endLostDictation = async (message, then) => {
        logoutsWhenEnded = auth.logouts;
        loginsWhenEnded = loginRequests();
        dictation.listening = false;
        dictation.steps.push(`lost: ${message} (${then})`);
      };
      socket.drop('io server disconnect');
      socket.refuse('Unauthorized: token revoked');
      await settle();
      expect(dictation.steps).toContain(`lost: ${AUTH_FAILED_MESSAGE} (ask-login)`);
      expect([logoutsWhenEnded, loginsWhenEnded]).toEqual([0, 0]);
      expect([auth.logouts, loginRequests()]).toEqual([1, 1]);
    });

    it.each([
      ['while idle: the login stays and nothing ends', false],
      ['during a dictation: it ends with what was recognised, and the login stays', true],
    ])('a renewal that could not reach the backend (timeouts, 5xx, 408, 429) %s', async (_, listening) => {
      auth.retryAnswer = false;
      auth.failure = 'unavailable';
      await open();
      const socket = sockets.latest();
      dictation.listening = listening;
      if (listening) connection!.startSpeech(START_OPTIONS);
      socket.refuse('jwt expired');
      await settle();
      expect([auth.logouts, loginRequests()]).toEqual([0, 0]);
      expect(dictation.steps.includes(`lost: ${CONNECTION_LOST_MESSAGE} (show-message)`)).toBe(listening);
    });
  });

  describe('opening again after an outage', () => {
    /** A socket that was connected and whose client has used up its reconnection tries. */
    const givenUp = async () => {
      await open();
      const socket = sockets.latest();
      socket.accept();
      socket.drop();
      socket.giveUp();
      return socket;
    };

    it('a start finds the connection given up and opens it again at once; asked again while it reconnects, nothing more', async () => {
      const socket = await givenUp();
      connection!.ensureConnected();
      await settle();
      expect(socket.reopened).toBe(1);
      connection!.ensureConnected();
      await settle();
      expect(socket.reopened).toBe(1);
      socket.accept();
      connection!.ensureConnected();
      await settle();
      expect(socket.reopened).toBe(1);
      expect(sockets.sockets).toHaveLength(1);
    });

    it('nothing is opened while the client still reconnects by itself', async () => {
      await open();
      const socket = sockets.latest();
      socket.accept();
      socket.drop();
      connection!.ensureConnected();
      await settle();
      expect(socket.reopened).toBe(0);
    });

    it('the page\'s "online" event opens it again', async () => {
      const socket = await givenUp();
      window.dispatchEvent(new Event('online'));
      await settle();
      expect(socket.reopened).toBe(1);
    });

    it('a slow timer opens it again while idle, never during a dictation, and stops with the connection', async () => {
      vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
      try {
        const socket = await givenUp();
        dictation.listening = true;
        vi.advanceTimersByTime(IDLE_RECONNECT_MS);
        await settle();
        expect(socket.reopened).toBe(0);
        dictation.listening = false;
        vi.advanceTimersByTime(IDLE_RECONNECT_MS - 1);
        await settle();
        expect(socket.reopened).toBe(0);
        vi.advanceTimersByTime(1);
        await settle();
        expect(socket.reopened).toBe(1);
        connection!.dispose();
        connection = null;
        expect(vi.getTimerCount()).toBe(0);
      } finally {
        vi.useRealTimers();
      }
    });

    it.each([
      ['no socket could be set up (the renewal failed while the backend was away)', 'none'],
      ['the token was renewed while the socket was down', 'renewed'],
    ])('when %s, a new socket is set up with the stored token', async (_, before) => {
      if (before === 'none') {
        auth.expiresAt = 5 * MINUTE;
        auth.renewalWorks = false;
        await open();
        expect(sockets.sockets).toHaveLength(0);
        auth.renewalWorks = true;
        auth.expiresAt = 60 * MINUTE;
      } else {
        const socket = await givenUp();
        dictation.listening = true; // the renewal's own reconnect waits for the dictation
        await auth.renew();
        await settle();
        expect(socket.disconnected).toBe(false);
      }
      connection!.ensureConnected();
      await settle();
      const live = sockets.sockets.filter((socket) => !socket.disconnected);
      expect(live.map((socket) => socket.options.auth.token)).toEqual([auth.token]);
      expect(sockets.sockets.every((socket) => socket.reopened === 0)).toBe(true);
    });
  });

  describe('speech events', () => {
    it('passes transcripts on, and shows errors and warnings while the dictation goes on', async () => {
      const socket = await openListening();
      socket.send('flux:transcript', { transcript: 'hello', isFinal: false, turnEvent: 'Update' });
      socket.send('flux:transcript', null);
      socket.send('flux:error', { message: 'Recognition is slow' });
      expect(dictation.connectionError).toBe('Recognition is slow');
      expect(errors).toEqual([['[Frontend] Flux error:', 'Recognition is slow']]);
      socket.send('flux:session_warning', { message: 'One minute left' });
      expect(dictation.connectionError).toBe('One minute left');
      socket.send('flux:disconnected', { code: 1000, reason: 'done' });
      expect(dictation.transcripts).toEqual([{ transcript: 'hello', isFinal: false, turnEvent: 'Update' }, {}]);
      expect(dictation.listening).toBe(true);
      expect(bridge.calls.filter(({ cmd }) => !cmd.startsWith('plugin:event'))).toEqual([]);
    });

    it('"flux:auto_stopped" while listening stops hook and capture, hides the window and resets, without "flux:stop"', async () => {
      const socket = await openListening();
      socket.send('flux:started');
      socket.send('flux:auto_stopped', { reason: 'silence', message: 'No speech detected' });
      await settle();
      expect(bridge.calls.map(({ cmd }) => cmd).filter((cmd) => !cmd.startsWith('plugin:event'))).toEqual([
        'stop_mouse_hook_cmd',
        'stop_audio_capture',
        'plugin:window|hide',
      ]);
      expect(dictation.steps).toEqual(['reset for new connection', 'stop listening', 'reset after stop']);
      expect(dictation.connectionError).toBe('');
      expect(socket.emittedEvents()).toEqual([]);
      dictation.listening = true;
      audio(9);
      expect(socket.audioSent()).toEqual([]);
    });

    it('"flux:auto_stopped" while not listening does nothing', async () => {
      await open();
      sockets.latest().send('flux:auto_stopped', { reason: 'silence' });
      await settle();
      expect(bridge.calls.filter(({ cmd }) => !cmd.startsWith('plugin:event'))).toEqual([]);
      expect(dictation.steps).toEqual(['reset for new connection']);
    });

    it('a failing cleanup after "flux:auto_stopped" is written, skips the rest and still resets', async () => {
      bridge.answer({
        stop_audio_capture: () => {
          throw new CommandError('No capture running');
        },
      });
      await open();
      dictation.listening = true;
      sockets.latest().send('flux:auto_stopped');
      await settle();
      expect(bridge.callsOf('plugin:window|hide')).toHaveLength(0);
      expect(errors).toEqual([['[Frontend] Cleanup after auto-stop failed:', 'No capture running']]);
      expect(dictation.steps.at(-1)).toBe('reset after stop');
    });

    it('a reconnect that waited for a dictation runs once the backend stopped it', async () => {
      await open();
      dictation.listening = true;
      auth.notify();
      await settle();
      expect(sockets.sockets).toHaveLength(1);
      sockets.latest().send('flux:auto_stopped');
      await settle();
      expect(sockets.sockets).toHaveLength(2);
    });

    it('ignores whatever a replaced socket still delivers', async () => {
      await open();
      const old = sockets.latest();
      auth.notify();
      await settle();
      old.send('flux:error', { message: 'stale' });
      old.refuse('jwt expired');
      expect(dictation.connectionError).toBe('');
      expect(auth.retries).toBe(0);
    });
  });
});
