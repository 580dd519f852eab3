// One horizontal bar; it changes only when the level does.
import { LevelMeter } from './LevelMeter';
import { LEVEL_GAIN, normalizeLevel, simpleBarColor } from './levels';

export function SimpleBarVisualizer({ audioLevel }: { audioLevel: number }) {
  // A loud level asks for up to 130 %; the track clips what overflows.
  const value = normalizeLevel(audioLevel) * LEVEL_GAIN;
  return (
    <LevelMeter className="simple-bar-container" audioLevel={audioLevel}>
      <div className="simple-bar-track">
        <div className="simple-bar-fill" style={{ width: `${value * 100}%`, backgroundColor: simpleBarColor(value) }} />
      </div>
    </LevelMeter>
  );
}
