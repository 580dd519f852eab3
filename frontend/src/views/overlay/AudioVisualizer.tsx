// The level display while a dictation listens, in the style the settings choose.
import { EqualizerVisualizer } from './EqualizerVisualizer';
import { SimpleBarVisualizer } from './SimpleBarVisualizer';
import { WaveformVisualizer } from './WaveformVisualizer';

interface AudioVisualizerProps {
  audioLevel: number;
  isListening: boolean;
  style?: string;
}

export function AudioVisualizer({ audioLevel, isListening, style = 'equalizer' }: AudioVisualizerProps) {
  // Unmounting ends the animation, so nothing is drawn between dictations.
  if (!isListening) return null;
  if (style === 'waveform') return <WaveformVisualizer audioLevel={audioLevel} />;
  if (style === 'simple') return <SimpleBarVisualizer audioLevel={audioLevel} />;
  return <EqualizerVisualizer audioLevel={audioLevel} />;
}
