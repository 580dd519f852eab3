// Eighteen bars that ease toward heights set by the level, once per display frame.
import { useEffect, useRef, useState } from 'react';
import { LevelMeter } from './LevelMeter';
import { EQUALIZER_BAR_COUNT, barColor, easeHeights, equalizerTargets } from './levels';

export function EqualizerVisualizer({ audioLevel }: { audioLevel: number }) {
  const [heights, setHeights] = useState<number[]>(() => new Array<number>(EQUALIZER_BAR_COUNT).fill(0));
  const targets = useRef<number[]>(new Array<number>(EQUALIZER_BAR_COUNT).fill(0));

  useEffect(() => {
    targets.current = equalizerTargets(audioLevel, Math.random);
    let frame = 0;
    const step = () => {
      setHeights((current) => easeHeights(current, targets.current));
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [audioLevel]);

  return (
    <LevelMeter className="equalizer-container" audioLevel={audioLevel}>
      <div className="equalizer-bars">
        {heights.map((height, i) => {
          const color = barColor(height);
          // The colour is also the text colour, so the stylesheet's glow can follow it.
          return <div key={i} className="equalizer-bar" style={{ height: `${height * 100}%`, backgroundColor: color, color }} />;
        })}
      </div>
    </LevelMeter>
  );
}
