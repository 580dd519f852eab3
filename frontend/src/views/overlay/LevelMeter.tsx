// The frame every level visualizer shares: a meter for assistive technology, the drawing,
// and the level printed below it.
import type { ReactNode } from 'react';
import { LEVEL_FLOOR_DB, clamp, levelText } from './levels';

interface LevelMeterProps {
  className: string;
  audioLevel: number;
  children: ReactNode;
}

export function LevelMeter({ className, audioLevel, children }: LevelMeterProps) {
  const text = levelText(audioLevel);
  return (
    <div
      className={className}
      role="meter"
      aria-label="Microphone level"
      aria-valuemin={LEVEL_FLOOR_DB}
      aria-valuemax={0}
      aria-valuenow={clamp(audioLevel, LEVEL_FLOOR_DB, 0)}
      aria-valuetext={text}
    >
      {children}
      <div className="equalizer-text">{text}</div>
    </div>
  );
}
