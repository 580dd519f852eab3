import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { LEVEL_UPDATES_PER_SECOND, onAudioLevel } from './platform';

let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge();
});

afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

describe('onAudioLevel', () => {
  it.each([
    ['one every 10 ms', 10],
    ['one every 43 ms', 43],
    ['one every 400 ms', 400],
  ])('hands on at most fifteen levels a second, the last one included, with levels coming %s', async (_, everyMs) => {
    const handed: { at: number; level: number }[] = [];
    const unlisten = await onAudioLevel((level) => handed.push({ at: Date.now(), level }));
    // Each level a new value, so that the order of those handed on shows.
    const sent: number[] = [];
    for (let at = 0; at < 3000; at += everyMs) {
      sent.push(-90 + sent.length * 0.01);
      bridge.emitEvent('audio-level', sent.at(-1));
      vi.advanceTimersByTime(everyMs);
    }
    vi.advanceTimersByTime(1000);

    const gaps = handed.slice(1).map((update, i) => update.at - handed[i].at);
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(Math.floor(1000 / LEVEL_UPDATES_PER_SECOND));
    const levels = handed.map((update) => update.level);
    expect(levels).toEqual([...levels].sort((a, b) => a - b));
    expect(levels.at(-1)).toBe(sent.at(-1));
    // Levels slow enough all reach the overlay.
    if (everyMs >= 1000 / LEVEL_UPDATES_PER_SECOND) expect(levels).toEqual(sent);
    await unlisten();
  });

  it('leaves no timer and hands on nothing once it stops listening', async () => {
    const handed: number[] = [];
    const unlisten = await onAudioLevel((level) => handed.push(level));
    bridge.emitEvent('audio-level', -30);
    bridge.emitEvent('audio-level', -20);
    await unlisten();
    vi.advanceTimersByTime(1000);
    expect(handed).toEqual([-30]);
    expect(bridge.listenerCount('audio-level')).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});
