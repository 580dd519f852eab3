// The numbers behind the three level visualizers: the microphone level (in decibels, as the
// native side measures it) turned into bar heights, a wave and colours.

export const EQUALIZER_BAR_COUNT = 18;
export const LEVEL_GAIN = 1.3;
export const LEVEL_FLOOR_DB = -60;
/** The lowest a bar goes, so the equalizer never looks switched off. */
export const BAR_FLOOR = 0.02;

export const GREEN = '#22c55e';
export const YELLOW = '#eab308';
export const ORANGE = '#f97316';
export const RED = '#ef4444';
export const PEAK_COLOR = '#ff6b6b';

export const LEVEL_COLOR_SCALE: readonly { threshold: number; color: string }[] = [
  { threshold: 0.25, color: GREEN },
  { threshold: 0.5, color: YELLOW },
  { threshold: 0.75, color: ORANGE },
  { threshold: 1, color: RED },
];

const WAVE_POINTS = 41;
const PEAK_TRIGGER = 0.8;
/** The flash fades by 5 % every sixtieth of a second, however often the wave is drawn. */
const PEAK_DECAY = 0.95;
const PEAK_DECAY_STEP_MS = 1000 / 60;

/** `value` limited to [low, high]; a value that is not a number counts as `low`. */
export function clamp(value: number, low: number, high: number): number {
  if (Number.isNaN(value)) return low;
  return Math.min(high, Math.max(low, value));
}

/** The level as a fraction: 0 at -60 dB and below, 1 at 0 dB and above. */
export function normalizeLevel(db: number): number {
  return clamp((db - LEVEL_FLOOR_DB) / -LEVEL_FLOOR_DB, 0, 1);
}

/** The heights the equalizer's bars head for at a level: highest in the middle, with some noise. */
export function equalizerTargets(db: number, random: () => number): number[] {
  const level = Math.min(1, normalizeLevel(db) * LEVEL_GAIN);
  return Array.from({ length: EQUALIZER_BAR_COUNT }, (_, i) => {
    const position = i / (EQUALIZER_BAR_COUNT - 1);
    const shape = 1 - ((position - 0.5) * 2) ** 2 * 0.4;
    const noise = (random() - 0.5) * 0.15;
    let value = level * shape + noise;
    // Bars 6 to 12: one more right of the centre than left of it.
    if (i >= 6 && i <= 12) value *= 1.1;
    return clamp(value, BAR_FLOOR, 1);
  });
}

/** The colour of an equalizer bar: the first entry of the scale at or above its value. */
export function barColor(value: number): string {
  return (LEVEL_COLOR_SCALE.find(({ threshold }) => value <= threshold) ?? LEVEL_COLOR_SCALE[LEVEL_COLOR_SCALE.length - 1]).color;
}

/** Colour by strict "above" tests, as the wave and the simple bar use it. */
function colorAbove(value: number): string {
  if (value > 0.75) return RED;
  if (value > 0.5) return ORANGE;
  if (value > 0.25) return YELLOW;
  return GREEN;
}

/** The wave's colour: the flash colour while a peak is bright, else by the level without gain. */
export function waveColor(normalized: number, peak: number): string {
  return peak > 0.5 ? PEAK_COLOR : colorAbove(normalized);
}

/** The simple bar's colour, by its gained (uncapped) value. */
export function simpleBarColor(value: number): string {
  return colorAbove(value);
}

/**
 * The peak at a drawing `elapsedMs` after the previous one: a loud level that has just crossed
 * the trigger flashes it to 1, and it fades as it would over that many sixtieths of a second.
 */
export function nextPeak(peak: number, normalized: number, previousNormalized: number, elapsedMs: number): number {
  const flashed = normalized > PEAK_TRIGGER && previousNormalized < PEAK_TRIGGER ? 1 : peak;
  return Math.max(0, flashed * PEAK_DECAY ** (elapsedMs / PEAK_DECAY_STEP_MS));
}

/** The wave's SVG path at time `t` (ms), in a 100 × 100 view box. */
export function wavePath(t: number, amplitude: number, peak: number, random: () => number): string {
  const parts: string[] = [];
  for (let i = 0; i < WAVE_POINTS; i += 1) {
    const a = Math.sin(t / 50 + i * 0.3);
    const b = Math.sin(t / 30 + i * 0.5) * 0.5;
    const c = Math.sin(t / 20 + i * 0.8) * 0.3;
    const noise = (random() - 0.5) * 0.2 * amplitude;
    const w = (a + b + c) * 0.6 + noise;
    const y = 50 + w * amplitude * (60 + peak * 20);
    const x = (i / (WAVE_POINTS - 1)) * 100;
    parts.push(`${i === 0 ? 'M' : 'L'} ${x} ${y}`);
  }
  return parts.join(' ');
}

/** The level as the visualizers print it: one decimal, then " dB". */
export function levelText(db: number): string {
  return `${db.toFixed(1)} dB`;
}
