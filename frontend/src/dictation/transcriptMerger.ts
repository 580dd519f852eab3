// Merges the interim and final segments of "flux:transcript" into the text a dictation shows
// and the text it inserts. The backend repeats itself freely (the same interim twice, the same
// final sent again, a final that restates everything said so far), so the merge drops those
// repeats and lets a final that restates all earlier finals, word for word, replace them. A word
// the user really said twice comes with its own interim first, and is kept.

/** The fields of a "flux:transcript" payload that the page reads. */
export interface FluxTranscript {
  transcript?: unknown;
  isFinal?: unknown;
  turnEvent?: unknown;
}

export interface TranscriptState {
  /** The merged final segments. */
  finals: string;
  /** The last final segment accepted, trimmed. */
  lastFinal: string;
  /** The last interim segment accepted since the last final, trimmed. */
  lastInterim: string;
  /** What the overlay shows: the merged finals, then the current interim segment. */
  display: string;
}

export const EMPTY_TRANSCRIPT: Readonly<TranscriptState> = Object.freeze({
  finals: '',
  lastFinal: '',
  lastInterim: '',
  display: '',
});

function joined(finals: string, segment: string): string {
  return finals === '' ? segment : `${finals} ${segment}`;
}

/** True when `whole` holds `part` as whole words: no letter of a longer word is cut off at either end. */
export function containsWords(whole: string, part: string): boolean {
  if (part === '') return false;
  for (let at = whole.indexOf(part); at !== -1; at = whole.indexOf(part, at + 1)) {
    const before = at === 0 ? '' : whole[at - 1];
    const after = whole[at + part.length] ?? '';
    if (!/\S/.test(before) && !/\S/.test(after)) return true;
  }
  return false;
}

/** A segment is final when flagged so, or when it ends the speaker's turn. */
export function isFinalSegment(payload: FluxTranscript): boolean {
  return payload.isFinal === true || payload.turnEvent === 'EndOfTurn';
}

/**
 * The state after one "flux:transcript" payload, or null when the payload changes nothing
 * (no usable text, or a repeat of the last segment of its kind).
 */
export function mergeTranscript(state: Readonly<TranscriptState>, payload: FluxTranscript): TranscriptState | null {
  if (typeof payload.transcript !== 'string') return null;
  const segment = payload.transcript.trim();
  if (segment === '') return null;

  if (isFinalSegment(payload)) {
    // The backend sending its last final again: no new speech (no interim) came in between.
    if (segment === state.lastFinal && state.lastInterim === '') return null;
    let finals: string;
    if (state.finals === '') finals = segment;
    else if (segment.length > state.finals.length && containsWords(segment, state.finals)) finals = segment;
    else finals = joined(state.finals, segment);
    return { finals, lastFinal: segment, lastInterim: '', display: finals };
  }

  if (segment === state.lastInterim) return null;
  return { ...state, lastInterim: segment, display: joined(state.finals, segment) };
}

/**
 * The text a stop inserts: the longer of the merged finals and the displayed text, the
 * finals when both are equally long.
 */
export function textAtStop(finals: string, display: string): string {
  return display.length > finals.length ? display : finals;
}

/**
 * The state a new speech session of the same dictation starts from: the finals stay, and the
 * last interim goes, since the audio it was read from is sent into the new session again and
 * comes back from there.
 */
export function keepForNextSession(state: Readonly<TranscriptState>): TranscriptState {
  return { finals: state.finals, lastFinal: '', lastInterim: '', display: state.finals };
}
