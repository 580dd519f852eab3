// A line of three sine waves whose height follows the level, redrawn every display frame,
// with a flash when the level jumps to loud.
import { useEffect, useRef, useState } from 'react';
import { LevelMeter } from './LevelMeter';
import { LEVEL_GAIN, nextPeak, normalizeLevel, waveColor, wavePath } from './levels';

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
    let id = 0;
    const draw = () => {
      const current = level.current;
      peak = nextPeak(peak, current, previous);
      previous = current;
      setFrame({ path: wavePath(Date.now(), current * LEVEL_GAIN, peak, Math.random), peak });
      id = requestAnimationFrame(draw);
    };
    id = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(id);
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
