/**
 * The script a speech session plays back instead of recognising speech.
 *
 * Steps run one after another, in list order. A step with `afterAudioMs` waits until the session
 * has received that much audio (16 kHz mono 16-bit PCM: 32 bytes per millisecond); a step with
 * `afterStartMs` waits until that long after "flux:started". No step runs before "flux:started".
 * "flux:auto_stopped" and "flux:disconnected" end the session when sent, so later steps never run.
 * `onStop` lists what is sent when the client ends the session with "flux:stop".
 * `recognise` makes the transcript depend on the audio itself (see ./recognition.js): after every
 * `wordMs` of audio the session sends one final segment naming what that stretch sounded like, so
 * a test can tell which audio reached which session.
 *
 * @typedef {'flux:transcript' | 'flux:error' | 'flux:session_warning' | 'flux:auto_stopped' | 'flux:disconnected'} ScriptEvent
 * @typedef {{ event: ScriptEvent, payload: unknown, afterAudioMs?: number, afterStartMs?: number }} ScriptStep
 * @typedef {{ wordMs: number }} Recognition
 * @typedef {{ startDelayMs: number, steps: ScriptStep[], onStop: { event: ScriptEvent, payload: unknown }[],
 *             recognise: Recognition | null }} SpeechScript
 */

/** @type {readonly ScriptEvent[]} */
export const SCRIPT_EVENTS = [
  'flux:transcript',
  'flux:error',
  'flux:session_warning',
  'flux:auto_stopped',
  'flux:disconnected',
];

/** Events after which the speech session is over. */
export const SESSION_ENDING_EVENTS = new Set(['flux:auto_stopped', 'flux:disconnected']);

/** What "flux:disconnected" carries when the client stopped the session. */
export const STOPPED_BY_CLIENT = { code: 1000, reason: 'Session stopped by client' };

/**
 * Interim then final transcripts of `text`: the first half of its words as an interim after half
 * of `afterAudioMs`, then the whole text as the final segment after `afterAudioMs` of audio.
 * @param {{ text: string, afterAudioMs: number }} options
 * @returns {SpeechScript}
 */
export function defaultScript({ text, afterAudioMs }) {
  const words = text.trim().split(/\s+/).filter(Boolean);
  const interim = words.slice(0, Math.ceil(words.length / 2)).join(' ');
  /** @type {ScriptStep[]} */
  const steps = [];
  if (interim !== '') {
    steps.push({
      afterAudioMs: Math.floor(afterAudioMs / 2),
      event: 'flux:transcript',
      payload: { transcript: interim, isFinal: false, turnEvent: 'Update' },
    });
  }
  steps.push({
    afterAudioMs,
    event: 'flux:transcript',
    payload: { transcript: words.join(' '), isFinal: true, turnEvent: 'EndOfTurn' },
  });
  return {
    startDelayMs: 0,
    steps,
    onStop: [{ event: 'flux:disconnected', payload: STOPPED_BY_CLIENT }],
    recognise: null,
  };
}

/** @param {unknown} value */
function isDelay(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= 0;
}

/**
 * @param {unknown} value
 * @param {string} where
 * @returns {string | null}
 */
function checkEvent(value, where) {
  if (!SCRIPT_EVENTS.includes(/** @type {any} */ (value))) {
    return `${where}.event must be one of ${SCRIPT_EVENTS.join(', ')}`;
  }
  return null;
}

/**
 * Checks a script sent by a test and fills in what it left out (no start delay, no steps,
 * "flux:disconnected" on stop).
 * @param {unknown} input
 * @returns {{ script: SpeechScript } | { error: string }}
 */
export function parseScript(input) {
  if (input === null || typeof input !== 'object' || Array.isArray(input)) {
    return { error: 'script must be a JSON object' };
  }
  const raw = /** @type {Record<string, unknown>} */ (input);
  const startDelayMs = raw.startDelayMs ?? 0;
  if (typeof startDelayMs !== 'number' || !isDelay(startDelayMs)) return { error: 'startDelayMs must be a number of milliseconds' };

  const rawSteps = raw.steps ?? [];
  if (!Array.isArray(rawSteps)) return { error: 'steps must be an array' };
  /** @type {ScriptStep[]} */
  const steps = [];
  for (const [index, rawStep] of rawSteps.entries()) {
    const where = `steps[${index}]`;
    if (rawStep === null || typeof rawStep !== 'object') return { error: `${where} must be an object` };
    const eventError = checkEvent(rawStep.event, where);
    if (eventError) return { error: eventError };
    const hasAudio = rawStep.afterAudioMs !== undefined;
    const hasStart = rawStep.afterStartMs !== undefined;
    if (hasAudio === hasStart) return { error: `${where} needs exactly one of afterAudioMs and afterStartMs` };
    const delay = hasAudio ? rawStep.afterAudioMs : rawStep.afterStartMs;
    if (!isDelay(delay)) return { error: `${where} delay must be a number of milliseconds` };
    steps.push({
      event: rawStep.event,
      payload: rawStep.payload ?? null,
      ...(hasAudio ? { afterAudioMs: delay } : { afterStartMs: delay }),
    });
  }

  const rawOnStop = raw.onStop ?? [{ event: 'flux:disconnected', payload: STOPPED_BY_CLIENT }];
  if (!Array.isArray(rawOnStop)) return { error: 'onStop must be an array' };
  const onStop = [];
  for (const [index, rawEntry] of rawOnStop.entries()) {
    const where = `onStop[${index}]`;
    if (rawEntry === null || typeof rawEntry !== 'object') return { error: `${where} must be an object` };
    const eventError = checkEvent(rawEntry.event, where);
    if (eventError) return { error: eventError };
    onStop.push({ event: rawEntry.event, payload: rawEntry.payload ?? null });
  }

  /** @type {Recognition | null} */
  let recognise = null;
  if (raw.recognise !== undefined && raw.recognise !== null) {
    const rawRecognise = /** @type {Record<string, unknown>} */ (raw.recognise);
    if (typeof rawRecognise !== 'object' || Array.isArray(rawRecognise)) return { error: 'recognise must be an object' };
    const { wordMs } = rawRecognise;
    if (typeof wordMs !== 'number' || !Number.isFinite(wordMs) || wordMs < 10) return { error: 'recognise.wordMs must be a number of milliseconds, at least 10' };
    recognise = { wordMs };
  }

  const known = new Set(['startDelayMs', 'steps', 'onStop', 'recognise']);
  const unknownKey = Object.keys(raw).find((key) => !known.has(key));
  if (unknownKey !== undefined) return { error: `unknown script field "${unknownKey}"` };

  return { script: { startDelayMs, steps, onStop, recognise } };
}
