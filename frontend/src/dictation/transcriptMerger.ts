// Merges the interim and final segments of "flux:transcript" into the text a dictation shows
// and the text it inserts. The backend repeats itself freely (the same interim twice, a final
// that restates everything said so far), so the merge drops exact repeats and lets a final
// that contains all earlier finals replace them.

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

/**
 * The state after one "flux:transcript" payload, or null when the payload changes nothing
 * (no usable text, or a repeat of the last segment of its kind).
 */
export function mergeTranscript(state: Readonly<TranscriptState>, payload: FluxTranscript): TranscriptState | null {
  if (typeof payload.transcript !== 'string') return null;
  const segment = payload.transcript.trim();
  if (segment === '') return null;

  const isFinal = payload.isFinal === true || payload.turnEvent === 'EndOfTurn';
  if (isFinal) {
    if (segment === state.lastFinal) return null;
    let finals: string;
    if (state.finals === '') finals = segment;
    else if (segment.includes(state.finals)) finals = segment;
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
 * The state a new speech session of the same dictation starts from: everything shown so far,
 * the last interim segment included, counts as settled, since the old session that would have
 * made it final is gone.
 */
export function keepForNextSession(state: Readonly<TranscriptState>): TranscriptState {
  const kept = textAtStop(state.finals, state.display);
  return { finals: kept, lastFinal: '', lastInterim: '', display: kept };
}
