import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pacedHandler } from './pacedHandler';

describe('pacedHandler', () => {
  beforeEach(() => vi.useFakeTimers({ now: 1_000_000 }));
  afterEach(() => vi.useRealTimers());

  /** Pushes each value at its time (ms from the start) and returns what was handed on, and when. */
  function run(pushes: [number, number][], endMs: number, intervalMs = 100): [number, number][] {
    const start = Date.now();
    const handed: [number, number][] = [];
    const paced = pacedHandler<number>(intervalMs, (value) => handed.push([Date.now() - start, value]));
    for (const [at, value] of pushes) {
      vi.advanceTimersByTime(at - (Date.now() - start));
      paced.push(value);
    }
    vi.advanceTimersByTime(endMs - (Date.now() - start));
    return handed;
  }

  it.each<[string, [number, number][], [number, number][]]>([
    ['values an interval apart go on at once', [[0, 1], [100, 2], [250, 3]], [[0, 1], [100, 2], [250, 3]]],
    ['a burst goes on as its first value, then its latest', [[0, 1], [10, 2], [20, 3], [30, 4]], [[0, 1], [100, 4]]],
    ['a value soon after a quiet spell waits out the rest of the interval', [[0, 1], [500, 2], [560, 3]], [[0, 1], [500, 2], [600, 3]]],
    [
      'a steady stream every 30 ms goes on every 100 ms, the last value included',
      Array.from({ length: 11 }, (_, i): [number, number] => [i * 30, i]),
      [[0, 0], [100, 3], [200, 6], [300, 9], [400, 10]],
    ],
  ])('%s', (_, pushes, expected) => {
    expect(run(pushes, 1000)).toEqual(expected);
  });

  it('hands on nothing after it is cancelled, and leaves no timer', () => {
    const handed: number[] = [];
    const paced = pacedHandler<number>(100, (value) => handed.push(value));
    paced.push(1);
    paced.push(2);
    expect(vi.getTimerCount()).toBe(1);
    paced.cancel();
    vi.advanceTimersByTime(1000);
    expect(handed).toEqual([1]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
