// The microphone's life as the native side reports it ("audio-capture-state"): opening once a
// start has asked the sound server for it, streaming once the server delivers, lost when the
// server or the microphone went away (or the server never answered), closed once stopped.

export type CaptureStateName = 'opening' | 'streaming' | 'lost' | 'closed';

export interface CaptureState {
  state: CaptureStateName;
  /** For a loss: what the user should read about it. */
  message: string | null;
}

const STATES: readonly string[] = ['opening', 'streaming', 'lost', 'closed'];

/** The payload as a state; null for one that is not (it comes from outside the page). */
export function captureStateOf(payload: unknown): CaptureState | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const { state, message } = payload as Record<string, unknown>;
  if (typeof state !== 'string' || !STATES.includes(state)) return null;
  return {
    state: state as CaptureStateName,
    message: typeof message === 'string' && message.trim() !== '' ? message : null,
  };
}
