// The page's one Socket.IO connection to the backend's speech namespace: set up with the
// current access token, renewed after authentication failures, and the path that carries a
// dictation's audio out ("flux:audio", held back until the speech session has started) and its
// transcripts in. It is transport only: what the backend says is handed to the dictation, which
// decides what it means for the user's words.
import { io, type Socket } from 'socket.io-client';
import { onAudioData, requestLogin, type UnlistenFn } from '../bridge/platform';
import type { AuthState } from '../bridge/types';
import { BACKEND_URL } from '../platform/constants';
import { logger } from '../platform/logger';
import type { RenewalOutcome } from '../session/tokenLifecycle';
import { StallWatch } from './stallWatch';
import { isFinalSegment, type FluxTranscript } from './transcriptMerger';
import { carriesSound, UnheardAudio } from './unheardAudio';

export const SPEECH_NAMESPACE = '/flux-speech';

export const NOT_AUTHENTICATED_MESSAGE = 'Not authenticated. Please log in.';
export const AUTH_EXPIRED_MESSAGE = 'Authentication expired. Please log in again.';
export const AUTH_FAILED_MESSAGE = 'Authentication failed. Please check your login status.';

/** Shown when a dictation had to end because the speech service could not be reached again. */
export const CONNECTION_LOST_MESSAGE = 'Connection to the speech service was lost. Dictation stopped; any text recognised before was inserted.';

/** Attempts of the token renewal after the backend refused the connection's token. */
const RECOVERY_ATTEMPTS = 3;

/**
 * While idle, a connection that the Socket.IO client has given up on is opened again this often,
 * besides the page's "online" event and the next start. Slow on purpose: each try is one handshake.
 */
export const IDLE_RECONNECT_MS = 30_000;

/**
 * Speech sessions the backend may end during one dictation, each followed by a new "flux:start",
 * before the dictation gives up. A transcript in between starts the count again.
 */
export const MAX_SESSION_RESTARTS = 3;

/**
 * After "flux:stop", this long (or a round trip and 300 ms, when longer) without a transcript
 * counts as the session's end, for a backend that does not confirm it with "flux:disconnected";
 * only once the backend has answered the last sound it was sent, or spoke after the stop.
 */
export const LAST_WORDS_QUIET_MS = 700;

/**
 * How a speech session ended after "flux:stop": `heardAll` is false when audio that carried
 * sound was never confirmed by a final transcript, because the connection was down or did not
 * answer in time.
 */
export interface SpeechEnding {
  heardAll: boolean;
}

export interface FluxStartOptions {
  sampleRate: number;
  model: string;
  language: string;
}

/** The session service's operations that the connection uses. */
export interface SpeechAuth {
  getAuthState(): Promise<AuthState>;
  getTokenExpiry(): Promise<{ isExpired: boolean }>;
  ensureValidToken(): Promise<boolean>;
  refreshAccessTokenWithRetry(maxAttempts?: number): Promise<boolean>;
  /** The renewal with retries, telling a refused login from a backend out of reach. */
  renewWithRetry(maxAttempts?: number): Promise<RenewalOutcome>;
  logout(): Promise<void>;
  onAuthChange(callback: (state: AuthState) => void): () => void;
}

/** What follows a lost dictation: its message stays on the overlay for a while, or the login dialog takes the window. */
export type AfterLostDictation = 'show-message' | 'ask-login';

/**
 * What the connection asks of the dictation it serves, and what it hands up as it happens: the
 * dictation owns every decision about its life and its one cleanup.
 */
export interface DictationLink {
  /** The dictation is listening: the backend may stop it. */
  isListening(): boolean;
  /**
   * The microphone's audio is the dictation's, to be forwarded: while it listens, and while a
   * stop that keeps the text waits for the capture's last words.
   */
  takesAudio(): boolean;
  /**
   * A dictation holds the microphone, the mouse hook or the overlay (from its start until its
   * stop has finished). A new connection waits until it ends, since setting one up resets the
   * dictation's state.
   */
  isActive(): boolean;
  /**
   * The connection stopped carrying while the user speaks (it dropped, or the backend left sound
   * unanswered), or carries again. The audio is kept meanwhile and sent when it carries again.
   */
  speechStalled(stalled: boolean): void;
  /** A new connection is being set up: nothing of an earlier dictation may carry over. */
  resetForNewConnection(): void;
  /**
   * The dictation's speech goes on in a new speech session (after a reconnection, or after the
   * backend ended the old one): what was recognised so far is kept, and the new session's
   * transcripts are merged after it.
   */
  beginNextSession(): void;
  /**
   * The speech cannot go on: the dictation stops, inserting what was recognised so far, and shows
   * the message: on the overlay for a while, or until the login dialog that follows takes the
   * window. Resolves once the stop has finished.
   */
  endLostDictation(message: string, then: AfterLostDictation): Promise<void>;
  setConnectionError(message: string): void;
  handleTranscript(payload: FluxTranscript): void;
  /**
   * The backend ended the session on its own ("flux:auto_stopped"). The dictation decides what
   * that ends, and tells the connection with `dictationEnded` once its cleanup is over.
   */
  speechAutoStopped(): void;
}

export type ServerEventName =
  | 'flux:started'
  | 'flux:transcript'
  | 'flux:error'
  | 'flux:session_warning'
  | 'flux:auto_stopped'
  | 'flux:disconnected';

type ServerEvents = Record<ServerEventName, (payload: unknown) => void>;

/** What a stop's waits look at: the backend's events and the socket's own. */
type BackendEvent = ServerEventName | 'connect' | 'disconnect';

interface ClientEvents {
  'flux:start': (options: FluxStartOptions) => void;
  'flux:audio': (bytes: Uint8Array) => void;
  'flux:stop': () => void;
}

/** The part of a Socket.IO client socket that the connection uses. */
export interface SpeechSocket {
  readonly connected: boolean;
  /** False once the client will not reconnect by itself (a refused handshake, a disconnect). */
  readonly active: boolean;
  /** The connection manager, which reconnects the transport after it dropped. */
  readonly io: { on(event: 'reconnect_failed', listener: () => void): unknown };
  on(event: 'connect', listener: () => void): unknown;
  on(event: 'connect_error', listener: (error: Error) => void): unknown;
  on(event: 'disconnect', listener: (reason: string) => void): unknown;
  on(event: ServerEventName, listener: (payload: unknown) => void): unknown;
  emit(event: 'flux:start', options: FluxStartOptions): unknown;
  emit(event: 'flux:audio', bytes: Uint8Array): unknown;
  emit(event: 'flux:stop'): unknown;
  /** Opens the connection again after the client gave up; nothing while it connects or reconnects. */
  connect(): unknown;
  disconnect(): unknown;
}

export interface SpeechSocketOptions {
  transports: string[];
  auth: { token: string };
  reconnection: boolean;
  reconnectionAttempts: number;
  reconnectionDelay: number;
  timeout: number;
}

export type CreateSpeechSocket = (url: string, options: SpeechSocketOptions) => SpeechSocket;

const createSocketIoSocket: CreateSpeechSocket = (url, options) => {
  const socket: Socket<ServerEvents, ClientEvents> = io(url, options);
  return socket;
};

export interface SpeechConnection {
  /** Drops the current socket and sets up a new one, renewing a token that expires soon. */
  connect(): Promise<void>;
  isConnected(): boolean;
  /** Empties the held audio and waits for a new "flux:started". */
  resetAudio(): void;
  /** "flux:start" on the current socket; nothing without one. */
  startSpeech(options: FluxStartOptions): void;
  /** "flux:stop" on the current socket; nothing without one. */
  stopSpeech(): void;
  /**
   * Waits, at most `limitMs`, until the audio held for the dictation has gone into a running
   * speech session; true at once when nothing is held back. False when it could not be sent.
   */
  sendHeldAudio(limitMs: number): Promise<boolean>;
  /**
   * "flux:stop", then waits at most `limitMs` for the session's last transcripts: until the
   * backend confirms the end ("flux:disconnected"), or a final is followed by a short quiet time.
   */
  finishSpeech(limitMs: number): Promise<SpeechEnding>;
  /** The dictation has ended: a reconnect that waited for it runs now. */
  dictationEnded(): void;
  /**
   * Opens the connection again when it is down and nothing is bringing it back (the Socket.IO
   * client gave up after its tries, or no socket could be set up); nothing otherwise.
   */
  ensureConnected(): void;
  /** Ends the auth-change subscription and the audio listener, and disconnects. */
  dispose(): void;
}

export interface SpeechConnectionOptions {
  auth: SpeechAuth;
  dictation: DictationLink;
  backendUrl?: string;
  createSocket?: CreateSpeechSocket;
}

/**
 * How a run of the set-up treats the stored token. The first run renews a token that expires
 * soon. Later runs follow an auth change, and every renewal is an auth change: were they to renew
 * early too, a backend that issues tokens of ten minutes or less would be asked for new ones
 * forever. They renew only a token that has expired; early renewal is the keep-alive's.
 */
type Renewal = 'early' | 'expired-only';

/** The speech session the current dictation asked for: opened again when it is lost. */
interface WantedSpeech {
  options: FluxStartOptions;
  /** Sessions the backend ended since the last transcript. */
  restarts: number;
}

function messageOf(payload: unknown): string {
  if (typeof payload !== 'object' || payload === null) return '';
  const { message } = payload as { message?: unknown };
  return typeof message === 'string' ? message : '';
}

function transcriptOf(payload: unknown): FluxTranscript {
  return typeof payload === 'object' && payload !== null ? payload : {};
}

function isAuthRefusal(message: string): boolean {
  return message.includes('Unauthorized') || message.includes('jwt');
}

export function openSpeechConnection(options: SpeechConnectionOptions): SpeechConnection {
  const connection = new SocketConnection(options);
  connection.open();
  return connection;
}

class SocketConnection implements SpeechConnection {
  readonly #auth: SpeechAuth;
  readonly #dictation: DictationLink;
  readonly #url: string;
  readonly #createSocket: CreateSpeechSocket;

  #socket: SpeechSocket | null = null;
  /** The token the current socket presented, to tell a renewal from a token that merely lasts. */
  #socketToken = '';
  /** Each set-up run counts up; a run that is no longer the newest gives up at its next step. */
  #run = 0;
  #reconnectWaiting = false;
  #authRetryInFlight = false;
  /** The dictation's audio that no final has confirmed: held before the session runs, resent after a loss. */
  readonly #unheard = new UnheardAudio();
  readonly #stall = new StallWatch();
  #stalled = false;
  #sessionReady = false;
  /** When the current session was asked for, and the time its start took: a round trip. */
  #sessionAskedAt = 0;
  #roundTripMs = 0;
  /** Called with every event the current socket receives from the backend, for the waits of a stop. */
  readonly #backendListeners = new Set<(event: BackendEvent, payload?: unknown) => void>();
  #disposed = false;
  #stopAuthChanges: (() => void) | null = null;
  #audioListener: Promise<UnlistenFn | null> | null = null;
  /** The Socket.IO client has used up its reconnection tries on the current socket. */
  #gaveUp = false;
  /** A set-up run is on its way; a reopen meanwhile would only start a second one. */
  #settingUp = false;
  #wantedSpeech: WantedSpeech | null = null;
  #idleTimer: ReturnType<typeof setInterval> | null = null;
  readonly #onOnline = () => this.ensureConnected();

  constructor({ auth, dictation, backendUrl = BACKEND_URL, createSocket = createSocketIoSocket }: SpeechConnectionOptions) {
    this.#auth = auth;
    this.#dictation = dictation;
    this.#url = `${backendUrl}${SPEECH_NAMESPACE}`;
    this.#createSocket = createSocket;
  }

  open(): void {
    this.#stopAuthChanges = this.#auth.onAuthChange(() => {
      void this.#reconnect();
    });
    this.#audioListener = onAudioData((packet) => this.#forwardAudioPacket(packet)).catch((error: unknown) => {
      logger.warn('[Frontend] Failed to listen for audio data:', error);
      return null;
    });
    window.addEventListener('online', this.#onOnline);
    this.#idleTimer = setInterval(() => {
      if (!this.#dictation.isActive()) this.ensureConnected();
    }, IDLE_RECONNECT_MS);
    void this.connect();
  }

  connect(): Promise<void> {
    return this.#setUp('early');
  }

  isConnected(): boolean {
    return this.#socket?.connected === true;
  }

  resetAudio(): void {
    this.#unheard.clear();
    this.#sessionReady = false;
    this.#stall.heard();
    this.#stalled = false;
  }

  startSpeech(options: FluxStartOptions): void {
    const socket = this.#socket;
    if (!socket) return;
    this.#wantedSpeech = { options, restarts: 0 };
    // Emitted while down, the start goes out on the next connection by the handler of "connect".
    if (socket.connected) this.#askForSession(socket, options);
  }

  stopSpeech(): void {
    this.#wantedSpeech = null;
    // Emitted while down, the client would send it on the next connection, where it could end
    // the next dictation's session; the backend forgets a session with its connection anyway.
    if (this.#socket?.connected) this.#socket.emit('flux:stop');
  }

  sendHeldAudio(limitMs: number): Promise<boolean> {
    const sent = () => this.#unheard.keptMs === 0 || (this.#sessionReady && this.#socket?.connected === true);
    return this.#waitFor(limitMs, () => (sent() ? true : this.#wantedSpeech ? null : false), false);
  }

  async finishSpeech(limitMs: number): Promise<SpeechEnding> {
    const socket = this.#socket;
    const asked = this.#wantedSpeech !== null;
    this.stopSpeech();
    if (!asked || !socket?.connected) return { heardAll: !this.#unheard.holdsSound() };
    // Nothing went into the session: there is nothing to wait for.
    if (!this.#unheard.anySent) return { heardAll: !this.#unheard.holdsSound() };
    const quietMs = Math.max(LAST_WORDS_QUIET_MS, this.#roundTripMs + 300);
    let lastTranscriptAt = Date.now();
    let spokeAfterStop = false;
    const ending = await this.#waitFor<'closed' | 'quiet' | 'dropped' | 'timeout'>(limitMs, (event) => {
      if (event === 'flux:disconnected' || event === 'flux:auto_stopped') return 'closed';
      if (event === 'disconnect') return 'dropped';
      if (event === 'flux:transcript') {
        lastTranscriptAt = Date.now();
        spokeAfterStop = true;
      }
      const answered = spokeAfterStop || !this.#stall.awaitsAnswer();
      if (event === null && answered && Date.now() - lastTranscriptAt >= quietMs) return 'quiet';
      return null;
    }, 'timeout');
    return { heardAll: ending === 'closed' || ending === 'quiet' || !this.#unheard.holdsSound() };
  }

  /**
   * Resolves with what `decide` answers as soon as that is not null; with `otherwise` after
   * `limitMs`. `decide` is asked at once and every 100 ms with no event, and with each event
   * of the current socket.
   */
  #waitFor<T>(limitMs: number, decide: (event: BackendEvent | null, payload?: unknown) => T | null, otherwise: T): Promise<T> {
    return new Promise((resolve) => {
      const first = decide(null);
      if (first !== null) {
        resolve(first);
        return;
      }
      const finish = (value: T) => {
        clearTimeout(limit);
        clearInterval(ticker);
        this.#backendListeners.delete(listener);
        resolve(value);
      };
      const listener = (event: BackendEvent | null, payload?: unknown) => {
        const answer = decide(event, payload);
        if (answer !== null) finish(answer);
      };
      const limit = setTimeout(() => finish(otherwise), limitMs);
      const ticker = setInterval(() => listener(null), 100);
      this.#backendListeners.add(listener);
    });
  }

  ensureConnected(): void {
    if (this.#disposed || this.#settingUp || this.#authRetryInFlight) return;
    const socket = this.#socket;
    if (!socket) {
      void this.#setUp('expired-only', 'keep');
      return;
    }
    if (socket.connected || (socket.active && !this.#gaveUp)) return;
    void this.#reopen(socket);
  }

  /** The socket again, or a new one when the stored token changed while it was down. */
  async #reopen(socket: SpeechSocket): Promise<void> {
    this.#settingUp = true;
    let token: string | null;
    try {
      token = (await this.#auth.getAuthState()).access_token;
    } finally {
      this.#settingUp = false;
    }
    if (this.#disposed || this.#socket !== socket || socket.connected) return;
    if (token !== this.#socketToken) {
      await this.#setUp('expired-only', 'keep');
      return;
    }
    logger.info('[Frontend] Opening the speech connection again');
    this.#gaveUp = false;
    socket.connect();
  }

  dictationEnded(): void {
    this.#wantedSpeech = null;
    if (!this.#reconnectWaiting || this.#dictation.isActive()) return;
    this.#reconnectWaiting = false;
    void this.#setUp('expired-only');
  }

  dispose(): void {
    this.#disposed = true;
    this.#run += 1;
    this.#stopAuthChanges?.();
    this.#stopAuthChanges = null;
    window.removeEventListener('online', this.#onOnline);
    if (this.#idleTimer !== null) clearInterval(this.#idleTimer);
    this.#idleTimer = null;
    void this.#audioListener?.then((unlisten) => unlisten?.().catch(() => {}));
    this.#audioListener = null;
    this.#dropSocket();
  }

  /** A reconnect asked for by an auth change or by the recovery from a refused token. */
  #reconnect(): Promise<void> {
    if (this.#disposed) return Promise.resolve();
    if (this.#dictation.isActive()) {
      this.#reconnectWaiting = true;
      return Promise.resolve();
    }
    return this.#setUp('expired-only');
  }

  /**
   * `dictation` 'reset' is the set-up after an auth change, which starts from a clean dictation;
   * 'keep' replaces a connection that is down while a dictation may be running, which carries on
   * in a new speech session on the new socket.
   */
  async #setUp(renewal: Renewal, dictation: 'reset' | 'keep' = 'reset'): Promise<void> {
    if (this.#disposed) return;
    const run = ++this.#run;
    const superseded = () => run !== this.#run || this.#disposed;
    this.#settingUp = true;
    try {
      await this.#setUpRun(renewal, dictation, superseded);
    } finally {
      if (run === this.#run) this.#settingUp = false;
    }
  }

  async #setUpRun(renewal: Renewal, dictation: 'reset' | 'keep', superseded: () => boolean): Promise<void> {
    const state = await this.#auth.getAuthState();
    if (superseded()) return;
    // A dictation may have started while the state was read; its microphone, hook and overlay
    // must not be left running by the reset below, so the new connection waits for its end.
    if (dictation === 'reset' && renewal === 'expired-only' && this.#dictation.isActive()) {
      this.#reconnectWaiting = true;
      return;
    }

    this.#dropSocket();
    if (dictation === 'reset') {
      this.#dictation.resetForNewConnection();
      this.resetAudio();
      this.#wantedSpeech = null;
    } else {
      // Audio held for the dictation stays held until the new socket's session has started.
      this.#sessionReady = false;
    }

    if (!state.access_token?.trim()) {
      this.#dictation.setConnectionError(NOT_AUTHENTICATED_MESSAGE);
      return;
    }

    const valid = renewal === 'early' ? await this.#auth.ensureValidToken() : await this.#renewIfExpired();
    if (superseded()) return;
    if (!valid) {
      this.#dictation.setConnectionError(AUTH_EXPIRED_MESSAGE);
      return;
    }

    const token = (await this.#auth.getAuthState()).access_token;
    if (superseded()) return;
    if (!token?.trim()) {
      this.#dictation.setConnectionError(NOT_AUTHENTICATED_MESSAGE);
      return;
    }
    this.#install(token);
  }

  async #renewIfExpired(): Promise<boolean> {
    const expiry = await this.#auth.getTokenExpiry();
    return expiry.isExpired ? this.#auth.ensureValidToken() : true;
  }

  #dropSocket(): void {
    const socket = this.#socket;
    this.#socket = null;
    this.#socketToken = '';
    this.#gaveUp = false;
    socket?.disconnect();
  }

  #install(token: string): void {
    const socket = this.#createSocket(this.#url, {
      transports: ['websocket', 'polling'],
      auth: { token },
      reconnection: true,
      reconnectionAttempts: 5,
      reconnectionDelay: 1000,
      timeout: 20000,
    });
    this.#socket = socket;
    this.#socketToken = token;
    // A socket that has been replaced may still deliver what was already on its way.
    const current = () => this.#socket === socket;

    socket.on('connect', () => {
      if (!current()) return;
      this.#gaveUp = false;
      this.#dictation.setConnectionError('');
      this.#heardFromBackend('connect');
      // A dictation that had asked for its session before the connection dropped: the backend
      // forgot that session with the old connection, so a new one is asked for. A stop that
      // waits for the words held meanwhile counts too.
      if (this.#wantedSpeech) this.#restartSpeech(socket);
    });
    socket.on('connect_error', (error) => {
      if (current()) this.#onConnectError(error);
    });
    socket.on('disconnect', (reason) => {
      logger.debug('[Frontend] Socket disconnected:', reason);
      if (!current()) return;
      this.#sessionReady = false;
      // What went into the old connection may never have arrived: it goes into the next session again.
      this.#unheard.resendAll();
      if (this.#wantedSpeech) this.#setStalled(true);
      this.#tellWaiters('disconnect');
      // A disconnect the server ordered is not followed by the client's own reconnection.
      if (reason === 'io server disconnect' && this.#wantedSpeech && this.#dictation.isListening()) this.ensureConnected();
    });
    socket.io.on('reconnect_failed', () => {
      if (!current()) return;
      this.#gaveUp = true;
      logger.warn('[Frontend] The speech connection gave up reconnecting');
      if (this.#wantedSpeech && this.#dictation.isListening()) void this.#loseDictation();
    });
    socket.on('flux:transcript', (payload) => {
      if (!current()) return;
      if (this.#wantedSpeech) this.#wantedSpeech.restarts = 0;
      const transcript = transcriptOf(payload);
      // Only a final settles the audio sent a round trip before it; an interim may still change.
      if (isFinalSegment(transcript)) this.#unheard.confirmSent(Date.now() - this.#roundTripMs);
      this.#dictation.handleTranscript(transcript);
      this.#heardFromBackend('flux:transcript', payload);
    });
    socket.on('flux:started', () => {
      if (!current()) return;
      this.#onSessionStarted(socket);
      this.#heardFromBackend('flux:started');
    });
    socket.on('flux:error', (payload) => {
      if (!current()) return;
      this.#heardFromBackend('flux:error');
      const message = messageOf(payload);
      logger.error('[Frontend] Flux error:', message);
      this.#dictation.setConnectionError(message);
    });
    socket.on('flux:session_warning', (payload) => {
      if (!current()) return;
      this.#heardFromBackend('flux:session_warning');
      this.#dictation.setConnectionError(messageOf(payload));
    });
    socket.on('flux:disconnected', (payload) => {
      logger.debug('[Frontend] Speech session closed by the backend:', payload);
      if (!current()) return;
      this.#heardFromBackend('flux:disconnected');
      this.#onSessionClosed(socket);
    });
    socket.on('flux:auto_stopped', () => {
      if (!current()) return;
      this.#heardFromBackend('flux:auto_stopped');
      this.#dictation.speechAutoStopped();
    });
  }

  /** The backend spoke: the connection carries. */
  #heardFromBackend(event: BackendEvent, payload?: unknown): void {
    this.#stall.heard();
    this.#setStalled(false);
    this.#tellWaiters(event, payload);
  }

  #tellWaiters(event: BackendEvent, payload?: unknown): void {
    for (const listener of [...this.#backendListeners]) listener(event, payload);
  }

  #setStalled(stalled: boolean): void {
    if (stalled === this.#stalled) return;
    this.#stalled = stalled;
    if (stalled) logger.error('[Frontend] Speech connection not answering; the audio is kept until it does');
    else logger.error('[Frontend] Speech connection answering again');
    this.#dictation.speechStalled(stalled);
  }

  #onConnectError(error: Error): void {
    const message = typeof error?.message === 'string' ? error.message : String(error);
    logger.error('[Frontend] Socket connection error:', message);
    logger.error('[Frontend] This may indicate CORS or authentication issues');
    if (!isAuthRefusal(message)) {
      this.#dictation.setConnectionError(`Connection failed: ${message}`);
      return;
    }
    logger.error('[Frontend] Authentication failed - token may be invalid or expired');
    this.#dictation.setConnectionError(AUTH_FAILED_MESSAGE);
    if (this.#authRetryInFlight) return;
    this.#authRetryInFlight = true;
    void this.#recoverFromRefusal(this.#socketToken);
  }

  /**
   * The backend refused the token. The renewal with retries also reports success when it did
   * not renew but the stored token still has time left; a token the backend refuses although it
   * has time left (revoked, or issued by another backend) would then be tried forever. Only a
   * token that changed counts as a recovery; otherwise the user has to log in again.
   */
  async #recoverFromRefusal(refusedToken: string): Promise<void> {
    let renewed = false;
    let outcome: RenewalOutcome = 'refused';
    try {
      outcome = await this.#auth.renewWithRetry(RECOVERY_ATTEMPTS);
      if (outcome === 'usable') {
        const token = (await this.#auth.getAuthState()).access_token;
        renewed = !!token?.trim() && token !== refusedToken;
        // The same token back: the backend refuses it although it has time left.
        if (!renewed) outcome = 'refused';
      }
    } catch (error) {
      logger.warn('[Frontend] Token renewal after a refused connection failed:', error);
    } finally {
      this.#authRetryInFlight = false;
    }
    if (this.#disposed) return;
    if (renewed) {
      // A dictation waiting for its connection carries on over the new one.
      if (this.#dictation.isListening()) await this.#setUp('expired-only', 'keep');
      else await this.#reconnect();
      return;
    }
    if (outcome === 'unavailable') {
      // The backend could not be asked: the tokens may well be good, so the login stays and the
      // connection is tried again later (the idle timer, "online", the next start).
      if (this.#wantedSpeech && this.#dictation.isListening()) await this.#loseDictation();
      return;
    }
    // The microphone and the overlay go first: the login dialog must not show over a dictation.
    if (this.#dictation.isActive()) await this.#dictation.endLostDictation(AUTH_FAILED_MESSAGE, 'ask-login');
    await this.#auth.logout();
    await requestLogin().catch((error: unknown) => logger.warn('[Frontend] Failed to ask for a login:', error));
  }

  /** Asks the backend for a new speech session for the running dictation. */
  #restartSpeech(socket: SpeechSocket): void {
    const wanted = this.#wantedSpeech;
    if (!wanted) return;
    logger.info('[Frontend] Opening a new speech session for the running dictation');
    this.#sessionReady = false;
    this.#unheard.resendAll();
    this.#dictation.beginNextSession();
    this.#askForSession(socket, wanted.options);
  }

  #askForSession(socket: SpeechSocket, options: FluxStartOptions): void {
    this.#sessionAskedAt = Date.now();
    socket.emit('flux:start', options);
  }

  /** The backend ended the speech session while the user still dictates. */
  #onSessionClosed(socket: SpeechSocket): void {
    const wanted = this.#wantedSpeech;
    if (!wanted || !this.#dictation.isListening()) return;
    wanted.restarts += 1;
    if (wanted.restarts > MAX_SESSION_RESTARTS) {
      void this.#loseDictation();
      return;
    }
    this.#sessionReady = false;
    // Without a connection the handler of "connect" asks for the session.
    if (socket.connected) this.#restartSpeech(socket);
  }

  /** The running dictation's speech cannot go on: it ends with what was recognised. */
  async #loseDictation(): Promise<void> {
    this.#wantedSpeech = null;
    await this.#dictation.endLostDictation(CONNECTION_LOST_MESSAGE, 'show-message');
  }

  #onSessionStarted(socket: SpeechSocket): void {
    if (!this.#sessionReady && this.#sessionAskedAt > 0) this.#roundTripMs = Date.now() - this.#sessionAskedAt;
    this.#sessionReady = true;
    if (socket.connected) this.#sendUnsent(socket);
  }

  #sendUnsent(socket: SpeechSocket): void {
    for (const packet of this.#unheard.takeUnsent(Date.now())) socket.emit('flux:audio', packet);
  }

  #forwardAudioPacket(packet: Uint8Array): void {
    if (!this.#dictation.takesAudio()) return;
    const sound = carriesSound(packet);
    this.#unheard.add(packet, sound);
    const socket = this.#socket;
    if (socket?.connected && this.#sessionReady) this.#sendUnsent(socket);
    // Only a dictation whose session was asked for waits for answers.
    if (this.#wantedSpeech) this.#setStalled(!socket?.connected || this.#stall.captured(sound, Date.now()));
  }
}
