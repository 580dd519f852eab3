import { describe, expect, it } from 'vitest';
import {
  BAR_FLOOR,
  GREEN,
  ORANGE,
  PEAK_COLOR,
  RED,
  YELLOW,
  barColor,
  equalizerTargets,
  levelText,
  nextPeak,
  normalizeLevel,
  simpleBarColor,
  waveColor,
  wavePath,
} from './levels';

const noNoise = () => 0.5;

describe('level numbers', () => {
  it.each([
    [-1200, 0],
    [-60, 0],
    [-30, 0.5],
    [0, 1],
    [12, 1],
    [Number.NaN, 0],
    [Number.NEGATIVE_INFINITY, 0],
  ])('%s dB is %s of the scale', (db, expected) => {
    expect(normalizeLevel(db)).toBeCloseTo(expected, 10);
  });

  it('prints the level as received, with one decimal', () => {
    expect([levelText(-1200), levelText(-20.04), levelText(0), levelText(-7.25)]).toEqual(['-1200.0 dB', '-20.0 dB', '0.0 dB', '-7.3 dB']);
  });
});

describe('equalizer', () => {
  it('at 0 dB the middle bars reach the top (red) and the end bars about 0.6 (orange)', () => {
    const targets = equalizerTargets(0, noNoise);
    expect(targets).toHaveLength(18);
    for (const i of [6, 7, 8, 9, 10, 11, 12]) expect(targets[i], `bar ${i}`).toBe(1);
    expect(targets[0]).toBeCloseTo(0.6, 10);
    expect(targets[17]).toBeCloseTo(0.6, 10);
    expect([barColor(targets[8]), barColor(targets[0])]).toEqual([RED, ORANGE]);
  });

  it('boosts bars 6 to 12 only, one more right of the centre than left', () => {
    const targets = equalizerTargets(-30, noNoise);
    const shape = (i: number) => 1 - ((i / 17 - 0.5) * 2) ** 2 * 0.4;
    targets.forEach((target, i) => {
      const boost = i >= 6 && i <= 12 ? 1.1 : 1;
      expect(target, `bar ${i}`).toBeCloseTo(0.65 * shape(i) * boost, 10);
    });
  });

  it('adds up to ±0.075 of noise', () => {
    const low = equalizerTargets(-30, () => 0);
    const high = equalizerTargets(-30, () => 0.999999);
    expect(equalizerTargets(-30, noNoise)[0] - low[0]).toBeCloseTo(0.075, 5);
    expect(high[0] - equalizerTargets(-30, noNoise)[0]).toBeCloseTo(0.075, 5);
  });

  it('at -60 dB and below every bar sits on the floor, green', () => {
    for (const db of [-60, -1200]) {
      const targets = equalizerTargets(db, () => 0.999999);
      for (const target of targets) {
        expect(target).toBeLessThanOrEqual(0.09);
        expect(target).toBeGreaterThanOrEqual(BAR_FLOOR);
        expect(barColor(target)).toBe(GREEN);
      }
      expect(equalizerTargets(db, noNoise).every((target) => target === BAR_FLOOR)).toBe(true);
    }
  });

  it.each([
    [0, GREEN],
    [0.25, GREEN],
    [0.2501, YELLOW],
    [0.5, YELLOW],
    [0.75, ORANGE],
    [0.76, RED],
    [1, RED],
  ])('a bar of %s is %s', (value, color) => {
    expect(barColor(value)).toBe(color);
  });
});

describe('wave', () => {
  it('has 41 points from x 0 to 100, "M" first and "L" after', () => {
    const parts = wavePath(1000, 1, 0, noNoise).split(' ');
    expect(parts).toHaveLength(41 * 3);
    expect(parts.filter((part) => part === 'M')).toHaveLength(1);
    expect(parts.filter((part) => part === 'L')).toHaveLength(40);
    expect([parts[1], parts[4], parts[121]]).toEqual(['0', '2.5', '100']);
  });

  it('is flat at 50 when silent, and follows the three waves when loud', () => {
    expect(wavePath(1000, 0, 0, Math.random)).toBe(Array.from({ length: 41 }, (_, i) => `${i ? 'L' : 'M'} ${(i / 40) * 100} 50`).join(' '));
    const t = 1234;
    const y0 = Number(wavePath(t, 1.3, 0.5, noNoise).split(' ')[2]);
    const w = (Math.sin(t / 50) + Math.sin(t / 30) * 0.5 + Math.sin(t / 20) * 0.3) * 0.6;
    expect(y0).toBeCloseTo(50 + w * 1.3 * (60 + 0.5 * 20), 10);
  });

  it('flashes when the level crosses 0.8 upward, then fades by 5 % every sixtieth of a second', () => {
    const sixtieth = 1000 / 60;
    expect(nextPeak(0, 0.81, 0.79, sixtieth)).toBeCloseTo(0.95, 10);
    expect(nextPeak(0.95, 0.9, 0.81, sixtieth)).toBeCloseTo(0.9025, 10);
    expect(nextPeak(0, 0.9, 0.8, sixtieth)).toBe(0);
    expect(nextPeak(0.2, 0.5, 0.9, sixtieth)).toBeCloseTo(0.19, 10);
    // Drawn less often, it fades as far in the same time.
    expect(nextPeak(1, 0.9, 0.9, 5 * sixtieth)).toBeCloseTo(0.95 ** 5, 10);
    expect(nextPeak(0, 0.81, 0.79, 80)).toBeCloseTo(0.95 ** 4.8, 10);
  });

  it.each([
    [0.9, 0.6, PEAK_COLOR],
    [0.9, 0.5, RED],
    [0.75, 0, ORANGE],
    [0.6, 0, ORANGE],
    [0.5, 0, YELLOW],
    [0.3, 0, YELLOW],
    [0.25, 0, GREEN],
  ])('level %s with peak %s is %s', (normalized, peak, color) => {
    expect(waveColor(normalized, peak)).toBe(color);
  });
});

describe('simple bar', () => {
  it.each([
    [0.2, GREEN],
    [0.26, YELLOW],
    [0.51, ORANGE],
    [0.76, RED],
    [1.3, RED],
  ])('a value of %s is %s', (value, color) => {
    expect(simpleBarColor(value)).toBe(color);
  });
});
