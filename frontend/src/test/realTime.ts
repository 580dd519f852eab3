// Waiting on real time while a test's clock is fake: the stand-in backend answers in
// real time, whatever the page's timers say.
import { CONDITION_DEADLINE_MS } from './deadlines';

const realSetTimeout = globalThis.setTimeout;

export async function untilReal<T>(condition: () => T | Promise<T>, what: string, timeoutMs = CONDITION_DEADLINE_MS): Promise<T> {
  const deadline = performance.now() + timeoutMs;
  for (;;) {
    const value = await condition();
    if (value) return value;
    if (performance.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => realSetTimeout(resolve, 10));
  }
}

/** Lets real time pass, for a claim that something did not happen. */
export function settleReal(ms = 50): Promise<void> {
  return new Promise((resolve) => realSetTimeout(resolve, ms));
}
