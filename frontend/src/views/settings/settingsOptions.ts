// The fixed choices the settings dialog offers, with the texts the user sees.
import { Mic, Monitor, Volume2, type LucideIcon } from 'lucide-react';
import type { GeminiStore } from '../../session/records';

export interface LanguageOption {
  code: string;
  name: string;
}

/** Transcription languages: the code is stored, the name is shown. */
export const LANGUAGE_OPTIONS: readonly LanguageOption[] = [
  { code: 'en', name: 'English' },
  { code: 'pl', name: 'Polski (Polish)' },
  { code: 'es', name: 'Spanish' },
  { code: 'fr', name: 'French' },
  { code: 'de', name: 'German' },
  { code: 'it', name: 'Italian' },
  { code: 'pt', name: 'Portuguese' },
  { code: 'zh', name: 'Chinese' },
  { code: 'ja', name: 'Japanese' },
  { code: 'ko', name: 'Korean' },
  { code: 'ar', name: 'Arabic' },
  { code: 'hi', name: 'Hindi' },
  { code: 'ru', name: 'Russian' },
];

export interface VisualizerOption {
  value: string;
  label: string;
  icon: LucideIcon;
}

export const VISUALIZER_OPTIONS: readonly VisualizerOption[] = [
  { value: 'equalizer', label: 'Equalizer Bars', icon: Volume2 },
  { value: 'waveform', label: 'Waveform', icon: Monitor },
  { value: 'simple', label: 'Simple Bar', icon: Mic },
];

export interface ThemeOption {
  value: 'light' | 'dark' | 'auto';
  label: string;
}

export const THEME_OPTIONS: readonly ThemeOption[] = [
  { value: 'light', label: 'Light' },
  { value: 'dark', label: 'Dark' },
  { value: 'auto', label: 'Auto' },
];

/**
 * How a knowledge store is named in the store list: its display name, else the id after the
 * last "/" of its resource name, else the whole name; then its document count.
 */
export function storeLabel(store: GeminiStore): string {
  const id = store.name.slice(store.name.lastIndexOf('/') + 1);
  const name = store.displayName || id || store.name;
  return `${name} (${store.activeDocuments} docs)`;
}

/** Whether the dialog is drawn light: "light", or "auto" on a system that prefers light. */
export function prefersLightDialog(theme: string): boolean {
  if (theme === 'light') return true;
  if (theme !== 'auto' || typeof window.matchMedia !== 'function') return false;
  return window.matchMedia('(prefers-color-scheme: light)').matches;
}
