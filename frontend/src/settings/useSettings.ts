import { useCallback, useEffect, useRef, useState } from 'react';
import { type AppSettings, type SaveResult, getSettings, loadSettings, saveSettings, subscribeSettings } from './settingsStore';

export interface UseSettings {
  settings: AppSettings;
  updateSetting: <K extends keyof AppSettings>(key: K, value: AppSettings[K]) => Promise<SaveResult>;
  updateSettings: (partial: Partial<AppSettings>) => Promise<SaveResult>;
}

/**
 * The settings for a component: loaded on its first render, kept current by every save.
 * A change shows once it is saved; one that could not be saved never shows, and the
 * caller gets the reason.
 */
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

  const commit = useCallback(async (next: AppSettings) => {
    latest.current = next;
    const saved = await saveSettings(next);
    // Later updates build on what is saved, not on the change that failed.
    if (!saved.ok) latest.current = getSettings();
    return saved;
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
