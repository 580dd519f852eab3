// Eighteen bars whose heights are set by the level. The page draws them without the GPU, where
// every animated frame is a repaint: the bars take their new heights once per level (a few times
// a second) and stand still in between.
import { useEffect, useState } from 'react';
import { LevelMeter } from './LevelMeter';
import { EQUALIZER_BAR_COUNT, barColor, equalizerTargets } from './levels';

export function EqualizerVisualizer({ audioLevel }: { audioLevel: number }) {
  const [heights, setHeights] = useState<number[]>(() => new Array<number>(EQUALIZER_BAR_COUNT).fill(0));

  useEffect(() => {
    // On the next display frame, so that a dictation's bars are first drawn at 0 and rise
    // from there; a level that follows before that frame replaces this one.
    const frame = requestAnimationFrame(() => setHeights(equalizerTargets(audioLevel, Math.random)));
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
