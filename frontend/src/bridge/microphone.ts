// Opening the microphone. The native command answers at once, without waiting on the sound
// server; the capture's state events tell when the server delivers, or that it never will.
import { nativeCommands } from './commands';
import { onCaptureState } from './platform';
import type { CaptureState } from './captureState';

/**
 * Longer than the native side's own bound on opening (about 3 s), which reports a server that
 * does not answer: this one only guards against a report that never comes.
 */
export const MICROPHONE_OPEN_LIMIT_MS = 6000;
export const MICROPHONE_NOT_OPENED = 'The microphone did not open';

/**
 * Starts capture and resolves with the device's name once the microphone delivers, so that
 * nothing said after the overlay shows is lost. Rejects, like a command, with a plain string:
 * the words for the user of why it did not open.
 */
export async function openMicrophone(): Promise<string> {
  let settle: (state: CaptureState) => void = () => {};
  const settled = new Promise<CaptureState>((resolve) => {
    settle = resolve;
  });
  // Listening first: the report may come before the command's answer.
  const unlisten = await onCaptureState((state) => {
    if (state.state === 'streaming' || state.state === 'lost') settle(state);
  });
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const name = await nativeCommands.startAudioCapture();
    const limit = new Promise<CaptureState>((resolve) => {
      timer = setTimeout(() => resolve({ state: 'lost', message: MICROPHONE_NOT_OPENED }), MICROPHONE_OPEN_LIMIT_MS);
    });
    const outcome = await Promise.race([settled, limit]);
    if (outcome.state !== 'streaming') throw outcome.message ?? MICROPHONE_NOT_OPENED;
    return name;
  } finally {
    clearTimeout(timer);
    unlisten().catch(() => {});
  }
}
