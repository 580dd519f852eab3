// The page's dictation flow, from a trigger to the insertion request: it remembers the focused
// window, runs the microphone, the mouse hook and the overlay, streams over the speech
// connection, merges the transcripts, has the text rewritten in a style and asks the native side
// to insert it. The state the overlay shows is held here and handed to React as snapshots.
import { failureText } from '../bridge/bridge';
import type { CaptureState } from '../bridge/captureState';
import { nativeCommands, type InsertionMethod } from '../bridge/commands';
import { insertText, type LeftOnClipboard } from '../bridge/insertion';
import { openMicrophone } from '../bridge/microphone';
import { mainWindow, requestLogin } from '../bridge/platform';
import type { AudioDevice, ScreenPoint } from '../bridge/types';
import { logger } from '../platform/logger';
import { authService } from '../session/authService';
import type { SessionValidation, TransformContext, TransformResult } from '../session/records';
import { isUnchangedRewrite } from '../session/rewriteFallback';
import { getSettings } from '../settings/settingsStore';
import { insertionNoticeText } from './insertionNotice';
import { isClickInsideOverlay, placeOverlay } from './overlayPlacement';
import {
  captureReplyContext,
  replyContextInfo,
  transformContextOf,
  type ReplyContext,
  type ReplyContextHolder,
  type ReplyContextInfo,
} from './replyContext';
import {
  AUTH_FAILED_MESSAGE,
  openSpeechConnection,
  type AfterLostDictation,
  type CreateSpeechSocket,
  type DictationLink,
  type SpeechAuth,
  type SpeechConnection,
} from './speechConnection';
import { chooseStyleId, transformInfoOf } from './styleChoice';
import {
  EMPTY_TRANSCRIPT,
  keepForNextSession,
  mergeTranscript,
  textAtStop,
  type FluxTranscript,
  type TranscriptState,
} from './transcriptMerger';
import type { TransformInfo } from './transformInfo';

export const TOGGLE_DEBOUNCE_MS = 500;
export const SOCKET_WAIT_MS = 8000;
const SOCKET_POLL_MS = 100;
export const APPLYING_STYLE_TEXT = 'Applying style...';
const SPEECH_MODEL = 'nova-3';
const SAMPLE_RATE = 16000;
/** How long the overlay stays on screen with the message of a dictation whose connection was lost. */
export const LOST_NOTICE_MS = 5000;
/** After a stop, the wait for the backend's last transcripts: never longer than this. */
export const LAST_WORDS_LIMIT_MS = 3000;
/**
 * A stop that comes before the speech session is ready (the connection comes back slowly, or
 * from behind a captive portal) waits this long for it, so that the held audio is heard.
 */
export const SESSION_READY_AFTER_STOP_MS = 5000;

export const STALLED_MESSAGE = 'The speech service is not answering. Keep talking: your words are kept and sent when it answers.';
export const REST_NOT_HEARD_MESSAGE = 'The speech service did not answer: what was recognised was inserted, the rest was not heard.';
export const NOTHING_HEARD_MESSAGE = 'The speech service did not answer: nothing was heard, so nothing was inserted.';
export const STYLE_NOT_APPLIED_MESSAGE = 'The style could not be applied: the text was inserted as dictated.';
export const STILL_INSERTING_MESSAGE = 'Still inserting the last dictation. Press the hotkey again once it has landed.';

/**
 * The life of one dictation, owned by the controller: everything else asks it. Starting: the
 * microphone and the overlay come up and the connection is awaited; streaming: the speech
 * session carries the audio; stalled: the connection stopped carrying, the audio is kept;
 * stopping: the microphone is off and the last transcripts are awaited; inserting: the text is
 * rewritten and inserted.
 */
export type DictationPhase = 'idle' | 'starting' | 'streaming' | 'stalled' | 'stopping' | 'inserting';
/** Shown when the native side reports a lost microphone without saying why. */
export const MICROPHONE_LOST_MESSAGE = 'The microphone was lost';

/** The microphone could not be opened: the native side's words say why (no sound server, no microphone). */
class MicrophoneUnavailable extends Error {}

// One per page: every controller shares it, so a second mount cannot double a toggle.
let lastToggleTime = 0;

/** What the overlay shows; every change is a new record. */
export interface DictationState {
  isListening: boolean;
  /** The live transcript, or the rewrite's notice while a style is applied. */
  transcript: string;
  /** A stop is running, from its request to the insertion. */
  isProcessing: boolean;
  audioDevice: string;
  audioDevices: AudioDevice[];
  /** The microphone level in decibels. */
  audioLevel: number;
  showMicWarning: boolean;
  connectionError: string;
  /** Where the text of the last dictation is when it did not go into the user's window. */
  insertionNotice: string;
  replyContextInfo: ReplyContextInfo | null;
  lastTransformInfo: TransformInfo | null;
}

export const INITIAL_DICTATION_STATE: Readonly<DictationState> = Object.freeze({
  isListening: false,
  transcript: '',
  isProcessing: false,
  audioDevice: '',
  audioDevices: [],
  audioLevel: -60,
  showMicWarning: false,
  connectionError: '',
  insertionNotice: '',
  replyContextInfo: null,
  lastTransformInfo: null,
});

export interface StopOptions {
  /** Paste into the window that was focused at the start (default), or where the focus is now. */
  restoreFocus?: boolean;
  /** The wait between hiding the overlay and inserting: 200 ms by default, 350 ms without restoring focus. */
  focusSettleDelayMs?: number;
}

/** The session service's operations that a dictation uses. */
export interface DictationAuth extends SpeechAuth {
  validateSession(): Promise<SessionValidation>;
  transformText(
    transcript: string,
    styleId: string | null,
    useRag?: boolean,
    projectId?: string | null,
    language?: string | null,
    contextText?: string | null,
    context?: TransformContext | null,
  ): Promise<TransformResult>;
}

export interface DictationControllerOptions {
  auth?: DictationAuth;
  backendUrl?: string;
  createSocket?: CreateSpeechSocket;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function insertionMethod(setting: string): InsertionMethod {
  // The native side pastes for every method but typing.
  return setting === 'typing' ? 'typing' : 'clipboard';
}

export class DictationController implements DictationLink {
  readonly #auth: DictationAuth;
  readonly #backendUrl: string | undefined;
  readonly #createSocket: CreateSpeechSocket | undefined;
  #state: DictationState = INITIAL_DICTATION_STATE;
  readonly #subscribers = new Set<() => void>();
  #connection: SpeechConnection | null = null;

  #transcript: TranscriptState = EMPTY_TRANSCRIPT;
  #phase: DictationPhase = 'idle';
  #stopInProgress = false;
  /** The start on its way, for a stop that must let it bring up the speech session first. */
  #startRun: Promise<void> | null = null;
  /** When the start's wait for the connection gives up; a stop shortens it. */
  #socketDeadline = 0;
  #replyContext: ReplyContext | null = null;
  /**
   * The start that has not finished its steps yet. A stop, the backend's automatic stop or a new
   * connection clears it, and the start then gives up at its next step instead of starting the
   * mouse hook and the speech session of a dictation that no longer runs.
   */
  #pendingStart: object | null = null;
  /** The stop that runs, for a caller that must wait until the microphone is off. */
  #runningStop: Promise<void> | null = null;
  /** Counts dictations that reached their speech session, to tell a late answer's dictation. */
  #dictationSerial = 0;
  /** A dialog is open: the window shows it, and the user is working in it, not elsewhere. */
  #startsHeld = false;
  #lastHeldToggle = -Infinity;
  /** The next stop leaves the overlay on screen, for the message of a lost dictation. */
  #keepOverlayAtStop = false;
  /** Hides the overlay that shows a lost dictation's message. */
  #noticeTimer: ReturnType<typeof setTimeout> | null = null;
  /** A lost dictation's message is on its way to the overlay: nothing may hide the window meanwhile. */
  #holdingNotice = false;
  /** The start waits for the microphone, and handles its failure itself. */
  #openingMicrophone = false;
  /**
   * A stop that keeps the text has not heard the capture's stop answer yet: the last words,
   * sent just before that answer, still belong to the dictation.
   */
  #awaitingLastWords = false;

  /** The start's read of the reply context: the speech does not wait for it, the rewrite does. */
  #startContextRead: Promise<void> = Promise.resolve();

  readonly #replyHolder: ReplyContextHolder = {
    current: () => this.#replyContext,
    replace: (context) => {
      this.#replyContext = context;
      this.#set({ replyContextInfo: replyContextInfo(context) });
    },
  };

  constructor({ auth = authService, backendUrl, createSocket }: DictationControllerOptions = {}) {
    this.#auth = auth;
    this.#backendUrl = backendUrl;
    this.#createSocket = createSocket;
  }

  // The state, for React.

  readonly subscribe = (onChange: () => void): (() => void) => {
    this.#subscribers.add(onChange);
    return () => {
      this.#subscribers.delete(onChange);
    };
  };

  readonly getSnapshot = (): DictationState => this.#state;

  #set(patch: Partial<DictationState>): void {
    this.#state = { ...this.#state, ...patch };
    for (const onChange of [...this.#subscribers]) onChange();
  }

  /** Opens the speech connection; the returned function closes it. */
  connect(): () => void {
    const connection = openSpeechConnection({
      auth: this.#auth,
      dictation: this,
      backendUrl: this.#backendUrl,
      createSocket: this.#createSocket,
    });
    this.#connection = connection;
    return () => {
      this.#cancelNotice();
      connection.dispose();
      if (this.#connection === connection) this.#connection = null;
    };
  }

  // The speech connection's view of the dictation.

  isListening(): boolean {
    return this.#state.isListening;
  }

  takesAudio(): boolean {
    return this.#state.isListening || this.#awaitingLastWords;
  }

  isActive(): boolean {
    return this.#phase !== 'idle';
  }

  get phase(): DictationPhase {
    return this.#phase;
  }

  #enter(phase: DictationPhase): void {
    if (phase === this.#phase) return;
    logger.debug('[Frontend] Dictation:', this.#phase, '->', phase);
    this.#phase = phase;
  }

  speechStalled(stalled: boolean): void {
    if (stalled && this.#phase === 'streaming') {
      this.#enter('stalled');
      this.warn(STALLED_MESSAGE);
    } else if (!stalled && this.#phase === 'stalled') {
      this.#enter('streaming');
      if (this.#state.connectionError === STALLED_MESSAGE) this.warn('');
    }
  }

  /** Shows a warning in the overlay, in its warning box; an empty message takes it away. */
  warn(message: string): void {
    this.#set({ connectionError: message });
  }

  /**
   * Ends the running dictation, inserting what was recognised, and leaves the overlay on screen
   * with the message for a while. Nothing but the message when no dictation runs.
   */
  endWithNotice(message: string): Promise<void> {
    return this.endLostDictation(message, 'show-message');
  }

  resetForNewConnection(): void {
    this.#pendingStart = null;
    this.#stopInProgress = false;
    this.#transcript = EMPTY_TRANSCRIPT;
    this.#enter('idle');
    this.#set({ isListening: false, isProcessing: false, transcript: '' });
  }

  beginNextSession(): void {
    this.#transcript = keepForNextSession(this.#transcript);
    this.#set({ transcript: this.#transcript.display });
  }

  async endLostDictation(message: string, then: AfterLostDictation): Promise<void> {
    this.#set({ connectionError: message });
    // The insertion brings the user's window to the front; the overlay stays on top meanwhile,
    // so that the message is seen, unless the login dialog takes the window next.
    const showMessage = then === 'show-message' && this.#state.isListening;
    this.#holdingNotice = this.#holdingNotice || showMessage;
    if (this.#state.isListening) {
      this.#keepOverlayAtStop = showMessage;
      // A start still waiting for its connection gives up: this stop does not wait for it.
      this.#pendingStart = null;
      await this.stopDictation(true);
    } else if (this.#pendingStart) {
      this.#pendingStart = null;
      await this.#giveUpAbandonedStart();
    } else {
      await this.#runningStop;
    }
    // The stop's own steps may have shown something else meanwhile.
    this.#set({ connectionError: message });
    if (showMessage) this.#hideNoticeLater();
  }

  /** The backend ended the session on its own: the dictation ends without inserting anything. */
  speechAutoStopped(): void {
    if (!this.#state.isListening) return;
    this.#pendingStart = null;
    this.#enter('stopping');
    this.#set({ isListening: false });
    void this.#release({ hook: true, failure: (e) => logger.error('[Frontend] Cleanup after auto-stop failed:', e) }).then(() =>
      this.#endDictation(),
    );
  }

  /**
   * The one end of a dictation that got going, whether it was stopped, cancelled or ended by the
   * backend: nothing of it is held any more, and a reconnect that waited for it runs now.
   */
  #endDictation(): void {
    this.#connection?.resetAudio();
    this.#stopInProgress = false;
    this.#transcript = EMPTY_TRANSCRIPT;
    this.#enter('idle');
    this.#set({ transcript: '', isProcessing: false });
    this.#connection?.dictationEnded();
  }

  setConnectionError(message: string): void {
    this.#set({ connectionError: message });
  }

  handleTranscript(payload: FluxTranscript): void {
    const merged = mergeTranscript(this.#transcript, payload);
    if (!merged) return;
    this.#transcript = merged;
    this.#set({ transcript: merged.display });
  }

  isSocketConnected(): boolean {
    return this.#connection?.isConnected() === true;
  }

  /** "flux:stop" only: the page is going away while the user dictates. */
  stopSpeechOnUnload(): void {
    if (this.#state.isListening && this.isSocketConnected()) this.#connection?.stopSpeech();
  }

  // Starting.

  startDictation(): Promise<void> {
    if (this.#stopInProgress || this.#pendingStart) return Promise.resolve();
    const run = this.#start();
    this.#startRun = run;
    return run.finally(() => {
      if (this.#startRun === run) this.#startRun = null;
    });
  }

  async #start(): Promise<void> {
    // The window is this dictation's from now on: the message of the last one may not hide it.
    this.#cancelNotice();
    const attempt = {};
    this.#pendingStart = attempt;
    this.#enter('starting');
    const abandoned = () => this.#pendingStart !== attempt;
    // A stop with insertion came while the start was on its way: it waits for the start to bring
    // up the speech session, so that what the microphone heard meanwhile is heard by the backend.
    const stopWaits = () => this.#phase === 'stopping';

    // Only the stored tokens decide before the overlay shows: the session check asks the backend,
    // which may be slow or away, and runs alongside the rest of the start.
    const stored = await this.#auth.getAuthState();
    if (abandoned()) {
      this.#endStart(attempt);
      return;
    }
    if (!stored.access_token || !stored.refresh_token) {
      this.#endStart(attempt);
      await requestLogin().catch((error: unknown) => logger.warn('[Frontend] Failed to ask for a login:', error));
      return;
    }
    const sessionCheck = this.#checkSession();

    this.#transcript = EMPTY_TRANSCRIPT;
    this.#connection?.resetAudio();
    this.#socketDeadline = Date.now() + SOCKET_WAIT_MS;
    this.#set({ transcript: '', showMicWarning: false, connectionError: '', insertionNotice: '', isListening: true });
    const language = getSettings().language || 'en';
    // A connection that gave up during an outage is opened again now, not at the next renewal.
    this.#connection?.ensureConnected();

    try {
      await nativeCommands.saveFocusedWindow();
      if (abandoned()) return await this.#giveUpAbandonedStart();
      this.#openingMicrophone = true;
      await openMicrophone()
        .catch((error: unknown) => {
          throw new MicrophoneUnavailable(failureText(error));
        })
        .finally(() => {
          this.#openingMicrophone = false;
        });
      if (abandoned()) return await this.#giveUpAbandonedStart();

      // A large clipboard takes its time to read: listening never waits for it.
      this.#startContextRead = captureReplyContext(this.#replyHolder, { overwrite: true });
      const [socketReady] = await Promise.all([this.#waitForSocket(abandoned), placeOverlay()]);
      if (abandoned()) return await this.#giveUpAbandonedStart();

      if (stopWaits()) {
        this.#pendingStart = null;
        if (socketReady) this.#connection?.startSpeech({ sampleRate: SAMPLE_RATE, model: SPEECH_MODEL, language });
        else logger.error('[Frontend] Socket not connected after waiting. Aborting dictation.');
        return;
      }
      if (sessionCheck.answered?.needsLogin) {
        await this.#endStartForLogin(attempt);
        return;
      }
      if (!socketReady) {
        logger.error('[Frontend] Socket not connected after waiting. Aborting dictation.');
        this.#set({ connectionError: AUTH_FAILED_MESSAGE, isListening: false });
        this.#connection?.resetAudio();
        await nativeCommands.stopAudioCapture();
        await mainWindow.hide();
        this.#endStart(attempt);
        return;
      }

      await nativeCommands.startMouseHook();
      if (abandoned()) return await this.#giveUpAbandonedStart();
      if (stopWaits()) {
        this.#pendingStart = null;
        this.#connection?.startSpeech({ sampleRate: SAMPLE_RATE, model: SPEECH_MODEL, language });
        return;
      }
      this.#pendingStart = null;
      this.#enter('streaming');
      this.#connection?.startSpeech({ sampleRate: SAMPLE_RATE, model: SPEECH_MODEL, language });
      const serial = ++this.#dictationSerial;
      // A check that comes back later saying the login is gone ends this dictation first.
      void sessionCheck.done.then(async (session) => {
        if (session.needsLogin && serial === this.#dictationSerial && this.#state.isListening) {
          await this.endForLostLogin();
          await requestLogin().catch((error: unknown) => logger.warn('[Frontend] Failed to ask for a login:', error));
        }
      });
    } catch (error) {
      // Without a microphone the user is told why on the overlay, which shows the message a
      // while; every other failure hides it as before.
      const microphoneMessage = error instanceof MicrophoneUnavailable ? error.message : null;
      logger.error('[Frontend] Failed to start dictation:', microphoneMessage ?? error);
      if (abandoned()) return await this.#giveUpAbandonedStart();
      // The waiting stop takes back microphone, hook and overlay.
      if (stopWaits()) {
        this.#pendingStart = null;
        return;
      }
      this.#set({ isListening: false });
      this.#connection?.resetAudio();
      await this.#release({ hook: true, hide: microphoneMessage === null, failure: (e) => logger.error('[Frontend] Cleanup after start failure:', e) });
      this.#endStart(attempt);
      if (microphoneMessage !== null) await this.#showNotice(microphoneMessage);
    }
  }

  /**
   * The microphone went away (the sound server ended or hung, the device was unplugged): the
   * dictation ends at once with what was recognised, inserted, and the overlay says what happened.
   */
  async handleCaptureState({ state, message }: CaptureState): Promise<void> {
    if (state !== 'lost' || this.#openingMicrophone) return;
    if (!this.#state.isListening && this.#pendingStart === null) return;
    const text = message ?? MICROPHONE_LOST_MESSAGE;
    logger.error('[Frontend] Microphone lost:', text);
    // A start still on its way may not have shown the overlay yet.
    if (this.#pendingStart !== null) {
      this.#holdingNotice = true;
      await placeOverlay();
    }
    await this.endLostDictation(text, 'show-message');
  }

  /** Shows a message on the overlay for a while, without a dictation. */
  async #showNotice(message: string): Promise<void> {
    this.#holdingNotice = true;
    this.#set({ connectionError: message });
    await placeOverlay();
    this.#hideNoticeLater();
  }

  /** The login is gone: a running dictation ends first, its text inserted, before the login dialog shows. */
  async endForLostLogin(): Promise<void> {
    if (this.isActive()) await this.endLostDictation(AUTH_FAILED_MESSAGE, 'ask-login');
  }

  /** The session check of a start, and its answer once it has one. */
  #checkSession(): { done: Promise<SessionValidation>; answered: SessionValidation | null } {
    const check: { done: Promise<SessionValidation>; answered: SessionValidation | null } = {
      done: Promise.resolve({ valid: false, needsLogin: false, refreshed: false }),
      answered: null,
    };
    check.done = this.#auth
      .validateSession()
      .catch((error: unknown) => {
        // The check answers failures as results; should it throw all the same, the dictation goes on.
        logger.error('[Frontend] Failed to start dictation:', error);
        return { valid: false, needsLogin: false, refreshed: false };
      })
      .then((session) => {
        check.answered = { ...session, needsLogin: !session.valid && session.needsLogin };
        return check.answered;
      });
    return check;
  }

  /** The login is gone: the start takes back microphone and overlay, then asks for a login. */
  async #endStartForLogin(attempt: object): Promise<void> {
    this.#set({ isListening: false });
    this.#connection?.resetAudio();
    await this.#release({ hook: false, failure: (e) => logger.error('[Frontend] Cleanup after start failure:', e) });
    this.#endStart(attempt);
    await requestLogin().catch((error: unknown) => logger.warn('[Frontend] Failed to ask for a login:', error));
  }

  /** True as soon as the current socket is connected; false at the start's deadline or when the start is given up. */
  async #waitForSocket(givenUp: () => boolean): Promise<boolean> {
    for (;;) {
      if (this.isSocketConnected()) return true;
      if (givenUp() || Date.now() >= this.#socketDeadline) return false;
      await sleep(SOCKET_POLL_MS);
    }
  }

  /** The start is over without a dictation: a reconnect that waited for it may run. */
  #endStart(attempt: object): void {
    if (this.#pendingStart === attempt) {
      this.#pendingStart = null;
      this.#enter('idle');
    }
    this.#connection?.dictationEnded();
  }

  /**
   * A stop came while the start was still on its way. The stop found nothing to insert and hid
   * the window, but the start may have shown the window, started the capture or the mouse hook
   * since: undo them, unless a newer dictation owns them by now. A stop still running does the
   * same things, so doing them twice is harmless.
   */
  async #giveUpAbandonedStart(): Promise<void> {
    if (this.#state.isListening || this.#pendingStart !== null) return;
    await this.#release({ hook: true, failure: (e) => logger.warn('[Frontend] Cleanup after an abandoned start failed:', e) });
    this.#connection?.dictationEnded();
  }

  /**
   * Takes back what a dictation holds, in this order: the mouse hook (unless it was never
   * started), the microphone, the overlay. The first failure is reported and skips the rest.
   */
  async #release({ hook, hide = true, failure }: { hook: boolean; hide?: boolean; failure: (error: unknown) => void }): Promise<void> {
    try {
      if (hook) await nativeCommands.stopMouseHook();
      await nativeCommands.stopAudioCapture();
      if (!this.#holdingNotice) if (hide) await mainWindow.hide();
    } catch (error) {
      failure(error);
    }
  }

  // Stopping.

  async stopDictation(shouldInject = true, options: StopOptions = {}): Promise<void> {
    if (this.#stopInProgress) return;
    const stop = this.#stop(shouldInject, options);
    this.#runningStop = stop;
    try {
      await stop;
    } finally {
      if (this.#runningStop === stop) this.#runningStop = null;
    }
  }

  async #stop(shouldInject: boolean, { restoreFocus = true, focusSettleDelayMs }: StopOptions): Promise<void> {
    this.#stopInProgress = true;
    const keepOverlay = this.#keepOverlayAtStop;
    this.#keepOverlayAtStop = false;
    /** What the user is told once the stop is over; the overlay stays on screen for it. */
    let notice = '';
    const hide = () => (keepOverlay || notice !== '' ? Promise.resolve() : mainWindow.hide());
    // A start still on its way is let finish when the text is wanted: it brings up the speech
    // session that the audio held so far needs. A cancel gives it up.
    const startRun = shouldInject && this.#pendingStart !== null ? this.#startRun : null;
    if (!startRun) this.#pendingStart = null;
    this.#enter('stopping');
    const settleDelayMs = focusSettleDelayMs ?? (restoreFocus ? 200 : 350);
    this.#awaitingLastWords = shouldInject;
    this.#set({ isListening: false, isProcessing: true });

    try {
      let readyWithin = SESSION_READY_AFTER_STOP_MS;
      if (startRun) {
        this.#socketDeadline = Math.min(this.#socketDeadline, Date.now() + SESSION_READY_AFTER_STOP_MS);
        readyWithin = Math.max(0, this.#socketDeadline - Date.now());
        await nativeCommands.stopAudioCapture();
        this.#awaitingLastWords = false;
        await startRun;
      }
      await nativeCommands.stopMouseHook();
      await nativeCommands.stopAudioCapture();
      this.#awaitingLastWords = false;
      let heardAll = true;
      if (shouldInject && this.#connection) {
        await this.#connection.sendHeldAudio(readyWithin);
        heardAll = (await this.#connection.finishSpeech(LAST_WORDS_LIMIT_MS)).heardAll;
      } else {
        this.#connection?.stopSpeech();
      }

      const taken = textAtStop(this.#transcript.finals, this.#transcript.display);
      if (shouldInject && !heardAll) {
        logger.error('[Frontend] The speech service did not answer for the end of the dictation');
        notice = taken.trim() === '' ? NOTHING_HEARD_MESSAGE : REST_NOT_HEARD_MESSAGE;
      }
      if (!shouldInject || taken.trim() === '') {
        await hide();
        return;
      }
      this.#enter('inserting');
      await this.#startContextRead;
      await captureReplyContext(this.#replyHolder, { overwrite: false });
      const { text, styleApplied } = await this.#rewrite(taken);
      if (!styleApplied) {
        logger.error('[Frontend] The style could not be applied; the dictation is inserted as recognised');
        notice = notice === '' ? STYLE_NOT_APPLIED_MESSAGE : `${notice} ${STYLE_NOT_APPLIED_MESSAGE}`;
      }

      await hide();
      await sleep(settleDelayMs);
      const report = await insertText(text.trim(), insertionMethod(getSettings().injectionMethod), restoreFocus);
      if (report.kind === 'failed') throw report.error;
      if (report.kind === 'on-clipboard') await this.#showInsertionNotice(report.reason);
    } catch (error) {
      logger.error('[Frontend] Failed to stop dictation:', error);
      notice = '';
      await hide().catch((hideError: unknown) => logger.warn('[Frontend] Hiding after a failed stop failed:', hideError));
    } finally {
      this.#awaitingLastWords = false;
      this.#endDictation();
      if (notice !== '') this.#noticeAfterStop(notice);
    }
  }

  cancelDictation(): Promise<void> {
    return this.stopDictation(false);
  }

  /**
   * The text rewritten in the chosen style, or unchanged when no style applies or the rewrite
   * fails; `styleApplied` is false only for a style that was asked for and not applied.
   */
  async #rewrite(text: string): Promise<{ text: string; styleApplied: boolean }> {
    const state = await this.#auth.getAuthState();
    const settings = getSettings();
    const context = this.#replyContext;
    const styleId = chooseStyleId(state, context, settings.autoTransformOnContext === true);
    if (!styleId || !state.access_token) {
      this.#set({ lastTransformInfo: null });
      return { text, styleApplied: true };
    }
    this.#set({ transcript: APPLYING_STYLE_TEXT });
    const useRag = settings.useRag === true;
    try {
      const result = await this.#auth.transformText(
        text.trim(),
        styleId,
        useRag,
        settings.projectId ?? undefined,
        settings.language || 'en',
        context?.text,
        context ? transformContextOf(context) : undefined,
      );
      this.#set({ lastTransformInfo: transformInfoOf(result, useRag) });
      return { text: result.text, styleApplied: !isUnchangedRewrite(result) };
    } catch (error) {
      logger.error('[Frontend] Style transformation failed:', error);
      this.#set({ lastTransformInfo: null });
      return { text, styleApplied: false };
    }
  }

  // Triggers.

  /**
   * While a dialog is open a toggle starts nothing: the window is the dialog's, and the window
   * that has the focus (where the text would land) is the dialog itself. The next toggle after
   * the dialog closes starts as usual; stopping a running dictation is never held.
   */
  holdStarts(held: boolean): void {
    this.#startsHeld = held;
  }

  /** The hotkey and the tray: start or stop, ignoring a toggle within 500 ms of the last one. */
  toggleDictation(): void {
    const now = Date.now();
    if (this.#startsHeld && !this.#state.isListening && !this.#pendingStart) {
      // One line per use of the hotkey: its press and its release both arrive here.
      if (now - this.#lastHeldToggle >= TOGGLE_DEBOUNCE_MS) {
        console.log('[Frontend] Dictation not started: a dialog is open (close it, then press the hotkey again)');
      }
      this.#lastHeldToggle = now;
      return;
    }
    if (now - lastToggleTime < TOGGLE_DEBOUNCE_MS) return;
    lastToggleTime = now;
    if (this.#state.isListening) void this.stopDictation();
    else if (this.#stopInProgress) {
      // The last dictation's text has not landed yet: a new one would take the focus from it.
      logger.error('[Frontend] Hotkey pressed while the last dictation is still being inserted; no new dictation started');
      this.warn(STILL_INSERTING_MESSAGE);
    }
    // A toggle while the start still checks the session means "stop" too: nothing runs yet.
    else if (this.#pendingStart) this.#pendingStart = null;
    else void this.startDictation();
  }

  /** A button pressed anywhere on the screen while dictating: outside the overlay it stops and inserts. */
  async handleGlobalMouseClick(point: ScreenPoint): Promise<void> {
    if (!this.#state.isListening) return;
    if (await isClickInsideOverlay(point)) return;
    if (!this.#state.isListening) return;
    // The click may have moved the focus already: insert where it is now, after a longer settle.
    await this.stopDictation(true, { restoreFocus: false, focusSettleDelayMs: 350 });
  }

  handleOverlayClick(): void {
    if (this.#state.isListening) {
      void this.stopDictation();
      return;
    }
    if (this.#noticeTimer !== null) {
      this.dismissNotice();
      return;
    }
    // An overlay left on screen without a dictation: make sure the microphone is off and hide it.
    void (async () => {
      try {
        await nativeCommands.stopAudioCapture();
        await mainWindow.hide();
      } catch (error) {
        logger.error('[Frontend] Failed to hide stuck window:', error);
      }
    })();
  }

  // Audio devices and warnings.

  async loadAudioDevices(): Promise<void> {
    try {
      this.#set({ audioDevices: await nativeCommands.listAudioDevices() });
    } catch (error) {
      logger.error('[Frontend] Failed to load audio devices:', error);
    }
  }

  async setAudioDevice(deviceName: string): Promise<void> {
    try {
      await nativeCommands.setAudioDevice(deviceName);
      await this.loadAudioDevices();
    } catch (error) {
      logger.error('[Frontend] Failed to set audio device:', error);
    }
  }

  setAudioLevel(level: number): void {
    this.#set({ audioLevel: level });
  }

  setMicWarning(show: boolean): void {
    this.#set({ showMicWarning: show });
  }

  setAudioDeviceName(name: string): void {
    this.#set({ audioDevice: name });
  }

  dismissMicWarning(): void {
    this.setMicWarning(false);
  }

  clearConnectionError(): void {
    this.setConnectionError('');
  }

  // The message of a lost dictation.

  /** The stop is over: the overlay, still on screen, shows the message for a while, then hides. */
  #noticeAfterStop(message: string): void {
    this.warn(message);
    this.#hideNoticeLater();
  }

  #hideNoticeLater(): void {
    this.#cancelNotice();
    this.#holdingNotice = true;
    this.#noticeTimer = setTimeout(() => {
      this.#noticeTimer = null;
      this.#endNotice();
    }, LOST_NOTICE_MS);
  }

  #cancelNotice(): void {
    if (this.#noticeTimer !== null) clearTimeout(this.#noticeTimer);
    this.#noticeTimer = null;
    this.#holdingNotice = false;
  }

  /** The text waits on the clipboard: the overlay comes back for a few seconds to say so. */
  async #showInsertionNotice(reason: LeftOnClipboard): Promise<void> {
    this.#set({ insertionNotice: insertionNoticeText(reason) });
    this.#hideNoticeLater();
    await mainWindow.show().catch((error: unknown) => logger.warn('[Frontend] Failed to show the notice:', error));
  }

  #endNotice(): void {
    this.#holdingNotice = false;
    // A new dictation owns the overlay by now, or a dialog the window.
    if (this.isActive()) return;
    this.clearConnectionError();
    this.#set({ insertionNotice: '' });
    if (this.#startsHeld) return;
    mainWindow.hide().catch((error: unknown) => logger.warn('[Frontend] Failed to hide the window:', error));
  }

  /** Escape or a click: the overlay that shows a lost dictation's message goes at once. */
  dismissNotice(): void {
    if (this.#noticeTimer === null) return;
    this.#cancelNotice();
    this.#endNotice();
  }
}
