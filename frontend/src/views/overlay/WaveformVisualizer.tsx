// A line of three sine waves whose height follows the level, with a flash when the level
// jumps to loud. The page draws without the GPU, where every frame is a repaint: the wave moves
// at a dozen drawings a second instead of the display's rate.
import { useEffect, useRef, useState } from 'react';
import { LevelMeter } from './LevelMeter';
import { LEVEL_GAIN, nextPeak, normalizeLevel, waveColor, wavePath } from './levels';

/** Time between two drawings of the wave. */
export const WAVE_FRAME_MS = 80;

interface WaveFrame {
  path: string;
  peak: number;
}

export function WaveformVisualizer({ audioLevel }: { audioLevel: number }) {
  const normalized = normalizeLevel(audioLevel);
  const level = useRef(normalized);
  useEffect(() => {
    level.current = normalized;
  }, [normalized]);
  const [frame, setFrame] = useState<WaveFrame>(() => ({ path: wavePath(Date.now(), normalized * LEVEL_GAIN, 0, Math.random), peak: 0 }));

  useEffect(() => {
    let peak = 0;
    let previous = 0;
    let drawnAt = Date.now();
    const draw = () => {
      const now = Date.now();
      const current = level.current;
      peak = nextPeak(peak, current, previous, now - drawnAt);
      previous = current;
      drawnAt = now;
      setFrame({ path: wavePath(now, current * LEVEL_GAIN, peak, Math.random), peak });
    };
    const timer = setInterval(draw, WAVE_FRAME_MS);
    return () => clearInterval(timer);
  }, []);

  const { path, peak } = frame;
  return (
    <LevelMeter className="waveform-container" audioLevel={audioLevel}>
      <svg className="waveform-svg" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden="true">
        <path
          d={path}
          fill="none"
          stroke={waveColor(normalized, peak)}
          strokeWidth={2 + 2 * peak}
          strokeLinecap="round"
          strokeLinejoin="round"
          style={{ filter: peak > 0.3 ? `drop-shadow(0 0 ${peak * 8}px currentColor)` : 'none' }}
        />
      </svg>
    </LevelMeter>
  );
}
