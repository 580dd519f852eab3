import { useCallback, useEffect, useRef, useState } from 'react';
import { type AppSettings, loadSettings, saveSettings, subscribeSettings } from './settingsStore';

export interface UseSettings {
  settings: AppSettings;
  updateSetting: <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => void;
  updateSettings: (partial: Partial<AppSettings>) => void;
}

/** The settings for a component: loaded on its first render, kept current by every save. */
export function useSettings(): UseSettings {
  const [settings, setSettings] = useState<AppSettings>(loadSettings);
  // The updates build on the latest record even when called twice before a re-render.
  const latest = useRef(settings);
  latest.current = settings;

  useEffect(
    () =>
      subscribeSettings((saved) => {
        latest.current = saved;
        setSettings(saved);
      }),
    [],
  );

  const commit = useCallback((next: AppSettings) => {
    saveSettings(next);
    latest.current = next;
    setSettings(next);
  }, []);

  const updateSetting = useCallback(
    <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => commit({ ...latest.current, [key]: value }),
    [commit],
  );
  const updateSettings = useCallback(
    (partial: Partial<AppSettings>) => commit({ ...latest.current, ...partial }),
    [commit],
  );

  return { settings, updateSetting, updateSettings };
}
