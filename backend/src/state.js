import { defaultFixtures } from './fixtures.js';
import { Recorder } from './recorder.js';
import { SpeechControls } from './speech/controls.js';
import { defaultScript } from './speech/script.js';
import { TokenStore } from './tokens.js';

/**
 * @typedef {{
 *   port: number,
 *   host: string,
 *   allowedOrigins: readonly string[],
 *   control: boolean,
 *   accessTokenTtlSeconds: number,
 *   refreshTokenTtlSeconds: number,
 *   transcriptText: string,
 *   transcriptAfterAudioMs: number,
 *   keepAudio: boolean,
 *   log: (line: string) => void,
 * }} ServerConfig
 *
 * A fault for the next matching requests, so tests can make the backend fail in the ways the page
 * must survive: a canned reply (`status` with a JSON `body`, or a `rawBody` text that is not JSON),
 * a dropped connection (`drop`), or only a delay (`delayMs` without a status) before the request's
 * own reply. A delay also holds back a canned reply. With `skip` the first matching requests pass
 * untouched, so a test can fail a retry and not the request before it.
 * @typedef {{ method: string | null, path: string, status: number | null, body: unknown, rawBody: string | null,
 *             drop: boolean, delayMs: number, skip: number, remaining: number }} Fault
 * @typedef {'snake' | 'camel' | 'camel-access-only'} RefreshReplyShape
 */

/** Everything the stand-in keeps between requests; a reset returns it to the configured start. */
export class BackendState {
  /** @type {import('./fixtures.js').Fixtures} */
  fixtures = defaultFixtures();
  /** @type {import('./speech/script.js').SpeechScript} */
  script;
  /** @type {import('./tokens.js').TokenLifetimes} */
  lifetimes;
  keepAudio = false;
  /** @type {RefreshReplyShape} how "/auth/refresh" names the new tokens, and whether it sends a refresh token */
  refreshReplyShape = 'snake';
  /** @type {Fault[]} */
  faults = [];
  tokens = new TokenStore();
  speech = new SpeechControls();

  /** @param {ServerConfig} config */
  constructor(config) {
    this.config = config;
    this.recorder = new Recorder({ enabled: config.control });
    this.script = this.#configuredScript();
    this.lifetimes = this.#configuredLifetimes();
    this.keepAudio = config.keepAudio;
  }

  reset() {
    this.fixtures = defaultFixtures();
    this.script = this.#configuredScript();
    this.lifetimes = this.#configuredLifetimes();
    this.keepAudio = this.config.keepAudio;
    this.refreshReplyShape = 'snake';
    this.faults = [];
    this.tokens.clear();
    this.recorder.clear();
    this.speech.reset();
  }

  issueTokens(lifetimes = this.lifetimes) {
    return this.tokens.issuePair(this.fixtures.user, lifetimes);
  }

  /**
   * @param {string} method
   * @param {string} path
   * @returns {Fault | null}
   */
  takeFault(method, path) {
    const index = this.faults.findIndex((fault) => fault.path === path && (fault.method === null || fault.method === method));
    if (index < 0) return null;
    const fault = this.faults[index];
    if (fault.skip > 0) {
      fault.skip -= 1;
      return null;
    }
    fault.remaining -= 1;
    if (fault.remaining <= 0) this.faults.splice(index, 1);
    return fault;
  }

  #configuredScript() {
    return defaultScript({ text: this.config.transcriptText, afterAudioMs: this.config.transcriptAfterAudioMs });
  }

  #configuredLifetimes() {
    return {
      accessTokenTtlSeconds: this.config.accessTokenTtlSeconds,
      refreshTokenTtlSeconds: this.config.refreshTokenTtlSeconds,
    };
  }
}
