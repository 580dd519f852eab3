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
 * A canned reply that replaces the next matching request's own, so tests can make the backend
 * fail in the ways the page must survive.
 * @typedef {{ method: string | null, path: string, status: number, body: unknown, remaining: number }} Fault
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
