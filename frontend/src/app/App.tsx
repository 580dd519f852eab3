import { useStoredAudioDevice } from '../settings/storedAudioDevice';

export function App() {
  useStoredAudioDevice();
  return <main className="app" aria-label="Quillmarch Tide" />;
}
