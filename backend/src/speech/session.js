import { Recogniser } from './recognition.js';
import { SESSION_ENDING_EVENTS } from './script.js';

/** 16,000 samples a second, two bytes each. */
export const PCM_BYTES_PER_MS = 32;

/**
 * @typedef {{ sampleRate: number, model: string, language: string }} FluxStartOptions
 * @typedef {'starting' | 'streaming' | 'stopped' | 'auto_stopped' | 'upstream_closed' | 'replaced'
 *           | 'client_disconnected'} SessionState
 * @typedef {(event: string, payload: unknown) => void} SendEvent
 */

/**
 * One speech session on one connection, from "flux:start" to its end. It counts the audio it is
 * given and plays its script back through `send`.
 */
export class SpeechSession {
  /** @type {SessionState} */
  state = 'starting';
  audioBytes = 0;
  audioPackets = 0;
  /** Audio that came in after "flux:start" but before "flux:started" was sent. */
  audioBytesBeforeStarted = 0;
  /** @type {number | null} */
  startedAt = null;
  /** @type {number | null} */
  endedAt = null;

  /** @type {Buffer[] | null} */
  #chunks;
  #script;
  #send;
  #now;
  #nextStep = 0;
  /** @type {NodeJS.Timeout | null} */
  #timer = null;
  /** @type {Recogniser | null} */
  #recogniser;

  /**
   * @param {{ id: string, socketId: string, options: FluxStartOptions,
   *           script: import('./script.js').SpeechScript, send: SendEvent, keepAudio: boolean,
   *           now?: () => number }} init
   */
  constructor({ id, socketId, options, script, send, keepAudio, now = Date.now }) {
    this.id = id;
    this.socketId = socketId;
    this.options = options;
    this.#script = script;
    this.#send = send;
    this.#now = now;
    this.#chunks = keepAudio ? [] : null;
    this.#recogniser = script.recognise ? new Recogniser(script.recognise.wordMs) : null;
    this.createdAt = now();
  }

  get isLive() {
    return this.state === 'starting' || this.state === 'streaming';
  }

  get audioMs() {
    return this.audioBytes / PCM_BYTES_PER_MS;
  }

  begin() {
    if (this.#script.startDelayMs > 0) {
      this.#timer = setTimeout(() => {
        this.#timer = null;
        this.#markStarted();
      }, this.#script.startDelayMs);
    } else {
      this.#markStarted();
    }
  }

  /**
   * @param {Buffer} packet
   * @returns {boolean} false when the session is over and the packet was not taken
   */
  addAudio(packet) {
    if (!this.isLive) return false;
    this.audioBytes += packet.length;
    this.audioPackets += 1;
    if (this.state === 'starting') this.audioBytesBeforeStarted += packet.length;
    this.#chunks?.push(Buffer.from(packet));
    if (this.#recogniser) {
      for (const word of this.#recogniser.add(Buffer.from(packet))) {
        this.#send('flux:transcript', { transcript: word, isFinal: true, turnEvent: 'EndOfTurn' });
      }
    }
    if (this.state === 'streaming') this.#advance();
    return true;
  }

  /** @returns {boolean} false when the session had already ended */
  stop() {
    if (!this.isLive) return false;
    this.#finish('stopped');
    for (const entry of this.#script.onStop) this.#send(entry.event, entry.payload);
    return true;
  }

  /**
   * Ends the session without a word to the client: it was replaced by a new "flux:start", or the
   * connection is gone.
   * @param {'replaced' | 'client_disconnected'} state
   */
  abandon(state) {
    if (this.isLive) this.#finish(state);
  }

  /** @returns {Buffer | null} the audio received, when it was kept */
  audio() {
    return this.#chunks ? Buffer.concat(this.#chunks) : null;
  }

  summary() {
    return {
      id: this.id,
      socketId: this.socketId,
      options: this.options,
      state: this.state,
      createdAt: this.createdAt,
      startedAt: this.startedAt,
      endedAt: this.endedAt,
      audioBytes: this.audioBytes,
      audioPackets: this.audioPackets,
      audioBytesBeforeStarted: this.audioBytesBeforeStarted,
      audioMs: this.audioMs,
      stepsSent: this.#nextStep,
      audioKept: this.#chunks !== null,
    };
  }

  #markStarted() {
    if (!this.isLive) return;
    this.state = 'streaming';
    this.startedAt = this.#now();
    this.#send('flux:started', { sessionId: this.id, ...this.options });
    this.#advance();
  }

  /** Sends every step whose condition holds, in order, stopping at the first that must wait. */
  #advance() {
    const steps = this.#script.steps;
    while (this.isLive && this.#nextStep < steps.length) {
      const step = steps[this.#nextStep];
      if (step.afterAudioMs !== undefined) {
        if (this.audioMs < step.afterAudioMs) return;
      } else {
        const waitMs = /** @type {number} */ (this.startedAt) + /** @type {number} */ (step.afterStartMs) - this.#now();
        if (waitMs > 0) {
          this.#timer ??= setTimeout(() => {
            this.#timer = null;
            this.#advance();
          }, waitMs);
          return;
        }
      }
      this.#nextStep += 1;
      this.#send(step.event, step.payload);
      if (SESSION_ENDING_EVENTS.has(step.event)) {
        this.#finish(step.event === 'flux:auto_stopped' ? 'auto_stopped' : 'upstream_closed');
      }
    }
  }

  /** @param {SessionState} state */
  #finish(state) {
    this.state = state;
    this.endedAt = this.#now();
    if (this.#timer) {
      clearTimeout(this.#timer);
      this.#timer = null;
    }
  }
}
