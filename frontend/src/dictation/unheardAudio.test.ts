import { describe, expect, it } from 'vitest';
import { carriesSound, UnheardAudio } from './unheardAudio';

/** A packet of `ms` milliseconds of 16 kHz 16-bit PCM, every sample `value`. */
function packet(ms: number, value: number): Uint8Array {
  const bytes = new Uint8Array(ms * 32);
  const view = new DataView(bytes.buffer);
  for (let at = 0; at < bytes.length; at += 2) view.setInt16(at, value, true);
  return bytes;
}

const firstSample = (bytes: Uint8Array) => new DataView(bytes.buffer).getInt16(0, true);

describe('audio not yet confirmed by a final', () => {
  it.each([
    { name: 'silence', value: 0, sound: false },
    { name: 'noise just below the threshold', value: 329, sound: false },
    { name: 'a quiet voice at the threshold', value: 330, sound: true },
    { name: 'a loud negative sample', value: -20_000, sound: true },
  ])('$name carries sound: $sound', ({ value, sound }) => {
    expect(carriesSound(packet(2, value))).toBe(sound);
  });

  it('sends each packet once per session, keeps what no final confirmed, and sends it all again into a new session', () => {
    const audio = new UnheardAudio();
    audio.add(packet(10, 1), true);
    audio.add(packet(10, 2), true);
    expect(audio.takeUnsent(0).map(firstSample)).toEqual([1, 2]);
    audio.add(packet(10, 3), true);
    audio.confirmSent(0);
    expect(audio.takeUnsent(0).map(firstSample)).toEqual([3]);
    expect(audio.keptMs).toBe(10);
    audio.add(packet(10, 4), false);
    audio.resendAll();
    expect(audio.takeUnsent(0).map(firstSample)).toEqual([3, 4]);
    audio.confirmSent(0);
    expect(audio.keptMs).toBe(0);
    expect(audio.holdsSound()).toBe(false);
  });

  it('a final confirms only what was sent a round trip before it came; later packets stay for the next session', () => {
    const audio = new UnheardAudio();
    audio.add(packet(10, 1), true);
    audio.takeUnsent(1000);
    audio.add(packet(10, 2), true);
    audio.takeUnsent(1400);
    audio.confirmSent(1200);
    expect(audio.keptMs).toBe(10);
    audio.resendAll();
    expect(audio.takeUnsent(2000).map(firstSample)).toEqual([2]);
  });

  it('keeps at most its bound, dropping the oldest audio and counting what was dropped', () => {
    const audio = new UnheardAudio(25);
    for (let value = 1; value <= 4; value += 1) audio.add(packet(10, value), value === 1);
    expect(audio.keptMs).toBe(20);
    expect(audio.droppedMs).toBe(20);
    expect(audio.holdsSound()).toBe(false);
    expect(audio.takeUnsent(0).map(firstSample)).toEqual([3, 4]);
    // Sent packets that the bound drops leave the rest unsent as before.
    audio.add(packet(10, 5), true);
    expect(audio.takeUnsent(0).map(firstSample)).toEqual([5]);
  });
});
