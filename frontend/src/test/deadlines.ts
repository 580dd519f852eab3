// How long the page's tests wait. The suite runs beside compilers, sanitizer builds and
// fuzzers that keep every core busy, where a render or a round trip to the stand-in
// backend takes many times what it takes on an idle machine: a deadline here only bounds
// how long a real fault takes to show, so it is generous.
import { vi } from 'vitest';

/** For a condition that holds soon: a rendered text, the backend's record, a callback. */
export const CONDITION_DEADLINE_MS = 20_000;

/** For a test that renders a whole dialog, talks to the stand-in backend or scans megabytes. */
export const HEAVY_TEST_MS = 120_000;

/** Retries `check` until it passes, or fails with its last error once the deadline has passed. */
export function eventually<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: CONDITION_DEADLINE_MS, interval: 20 });
}
