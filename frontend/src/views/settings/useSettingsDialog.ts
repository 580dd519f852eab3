// The settings dialog's state and operations. The dialog edits a copy of the stored
// settings and writes it back whole on save; only the autostart entry and the active
// knowledge store are switched at once.
//
// The component that holds this hook stays mounted while the dialog is closed, so the
// lists, the active tab and the autostart state survive until the next opening.
import { useCallback, useEffect, useState } from 'react';
import type { AudioDevice } from '../../bridge/types';
import { nativeCommands } from '../../bridge/commands';
import { isHotkeyRegistered, registerHotkey } from '../../hotkey/hotkey';
import { logger } from '../../platform/logger';
import { authService } from '../../session/authService';
import type { GeminiStore, Project, RagConfig } from '../../session/records';
import type { AppSettings } from '../../settings/settingsStore';
import { applyStoredAudioDevice } from '../../settings/storedAudioDevice';
import { useSettings } from '../../settings/useSettings';

export type SettingsTab = 'general' | 'audio' | 'appearance';

export const HOTKEY_FALLBACK_ERROR = 'Unable to apply hotkey. Please choose another.';
export const STORE_SWITCH_ERROR = 'Failed to switch store. Please try again.';
export const SAVE_ERROR_PREFIX = 'The settings could not be saved: ';

/** The message of a thrown value, when it carries a non-empty one. */
function messageOf(error: unknown): string | null {
  if (typeof error !== 'object' || error === null || !('message' in error)) return null;
  const { message } = error as { message: unknown };
  return typeof message === 'string' && message !== '' ? message : null;
}

/** One read for the dialog: the busy flag around it, the result kept, a throw logged. */
async function load<T>(
  setBusy: (busy: boolean) => void,
  read: () => Promise<T>,
  keep: (value: T) => void,
  failure: string,
): Promise<void> {
  setBusy(true);
  try {
    keep(await read());
  } catch (error) {
    logger.error(failure, error);
  } finally {
    setBusy(false);
  }
}

/** Undoes what a save applied before its record could not be written. */
async function restoreApplied(applied: AppSettings, stored: AppSettings): Promise<void> {
  if (applied.hotkey !== stored.hotkey) {
    try {
      await registerHotkey(stored.hotkey);
    } catch (error) {
      logger.error('[SettingsDialog] Failed to restore the hotkey:', error);
    }
  }
  // A stored system default cannot be asked for by name: the chosen microphone then stays
  // in use until the program starts again.
  if (applied.audioDevice !== stored.audioDevice) await applyStoredAudioDevice(stored);
}

export function useSettingsDialog(isOpen: boolean, onClose: () => void) {
  const { settings, updateSettings } = useSettings();

  const [editedSettings, setEditedSettings] = useState<AppSettings>(() => ({ ...settings }));
  const [activeTab, setActiveTab] = useState<SettingsTab>('general');
  const [devices, setDevices] = useState<AudioDevice[]>([]);
  const [loadingDevices, setLoadingDevices] = useState(false);
  const [projects, setProjects] = useState<Project[]>([]);
  const [loadingProjects, setLoadingProjects] = useState(false);
  const [hotkeyError, setHotkeyError] = useState('');
  const [saveError, setSaveError] = useState('');
  const [applyingHotkey, setApplyingHotkey] = useState(false);
  // Whether the stored hotkey works now: another program may hold the combination.
  const [hotkeyRegistered, setHotkeyRegistered] = useState(true);
  const [ragConfig, setRagConfig] = useState<RagConfig | null>(null);
  const [loadingRagConfig, setLoadingRagConfig] = useState(false);
  const [geminiStores, setGeminiStores] = useState<GeminiStore[]>([]);
  const [loadingStores, setLoadingStores] = useState(false);
  const [switchingStore, setSwitchingStore] = useState(false);
  const [storeError, setStoreError] = useState('');
  const [autostartEnabled, setAutostartEnabled] = useState(false);
  const [togglingAutostart, setTogglingAutostart] = useState(false);

  const updateDraft = useCallback(<K extends keyof AppSettings>(key: K, value: AppSettings[K]) => {
    setEditedSettings((draft) => {
      const next = { ...draft, [key]: value };
      // Without retrieval context there is no project to draw it from.
      if (key === 'useRag' && value === false) next.projectId = null;
      return next;
    });
  }, []);

  const fetchDevices = useCallback(
    () =>
      load(
        setLoadingDevices,
        nativeCommands.listAudioDevices,
        (list) => {
          setDevices(list);
          // A stored name that no device has (the default "default" never matches) is
          // replaced by the system's default microphone, so the list shows what capture uses.
          setEditedSettings((draft) => {
            if (list.length === 0 || list.some((device) => device.name === draft.audioDevice)) return draft;
            const chosen = list.find((device) => device.is_default) ?? list[0];
            return { ...draft, audioDevice: chosen.name };
          });
        },
        '[SettingsDialog] Failed to fetch audio devices:',
      ),
    [],
  );

  const checkAutostartStatus = useCallback(async () => {
    try {
      const enabled = await nativeCommands.isAutostartEnabled();
      setAutostartEnabled(enabled);
      setEditedSettings((draft) => (draft.autoStart === enabled ? draft : { ...draft, autoStart: enabled }));
    } catch (error) {
      logger.error('[SettingsDialog] Failed to check autostart status:', error);
    }
  }, []);

  const toggleAutostart = useCallback(async (enable: boolean) => {
    setTogglingAutostart(true);
    try {
      await (enable ? nativeCommands.enableAutostart() : nativeCommands.disableAutostart());
      setAutostartEnabled(enable);
      setEditedSettings((draft) => ({ ...draft, autoStart: enable }));
    } catch (error) {
      logger.error('[SettingsDialog] Failed to toggle autostart:', error);
      setEditedSettings((draft) => ({ ...draft, autoStart: !enable }));
    } finally {
      setTogglingAutostart(false);
    }
  }, []);

  const loadRagConfig = useCallback(
    () =>
      load(
        setLoadingRagConfig,
        () => authService.fetchRagConfig(),
        setRagConfig,
        '[SettingsDialog] Failed to fetch RAG config:',
      ),
    [],
  );

  const loadProjects = useCallback(
    () =>
      load(setLoadingProjects, () => authService.fetchProjects(), setProjects, '[SettingsDialog] Failed to fetch projects:'),
    [],
  );

  const loadGeminiStores = useCallback(() => {
    setStoreError('');
    return load(
      setLoadingStores,
      () => authService.fetchGeminiStores(),
      setGeminiStores,
      '[SettingsDialog] Failed to fetch Gemini stores:',
    );
  }, []);

  const activeStoreName = ragConfig?.geminiFileSearchStoreName ?? '';

  const changeDefaultStore = useCallback(
    async (storeName: string) => {
      if (!storeName || storeName === activeStoreName) return;
      setSwitchingStore(true);
      setStoreError('');
      try {
        if (await authService.setDefaultGeminiStore(storeName)) {
          // The configuration names the active store, so the list follows the backend.
          await loadRagConfig();
        } else {
          setStoreError(STORE_SWITCH_ERROR);
        }
      } catch (error) {
        logger.error('[SettingsDialog] Failed to change default store:', error);
        setStoreError(STORE_SWITCH_ERROR);
      } finally {
        setSwitchingStore(false);
      }
    },
    [activeStoreName, loadRagConfig],
  );

  const handleSave = useCallback(async () => {
    const draft = editedSettings;
    setHotkeyError('');
    setSaveError('');
    try {
      let hotkeyWorks = true;
      if (draft.hotkey !== settings.hotkey) {
        setApplyingHotkey(true);
        try {
          hotkeyWorks = (await registerHotkey(draft.hotkey)).registered;
        } catch (error) {
          // Nothing is saved: the user picks another combination or cancels.
          setHotkeyError(messageOf(error) ?? HOTKEY_FALLBACK_ERROR);
          return;
        }
      }
      if (draft.audioDevice !== settings.audioDevice && draft.audioDevice !== '') {
        try {
          await nativeCommands.setAudioDevice(draft.audioDevice);
        } catch (error) {
          logger.error('[SettingsDialog] Failed to set audio device:', error);
        }
      }
      const saved = await updateSettings(draft);
      if (!saved.ok) {
        // The dialog stays open with the edited copy; the hotkey and the microphone go back
        // to the stored ones, which are what the next start will use.
        setSaveError(SAVE_ERROR_PREFIX + saved.error);
        await restoreApplied(draft, settings);
        return;
      }
      // Saved, but the new combination does not work: the dialog stays to say so.
      if (!hotkeyWorks) {
        setHotkeyRegistered(false);
        return;
      }
      onClose();
    } finally {
      setApplyingHotkey(false);
    }
  }, [editedSettings, settings, updateSettings, onClose]);

  // Each opening, and every save made elsewhere while open, starts a fresh copy.
  useEffect(() => {
    if (!isOpen) return;
    setEditedSettings({ ...settings });
    setHotkeyError('');
    setSaveError('');
    setApplyingHotkey(false);
  }, [isOpen, settings]);

  useEffect(() => {
    if (!isOpen) return;
    let current = true;
    void isHotkeyRegistered(settings.hotkey).then((registered) => {
      if (current) setHotkeyRegistered(registered);
    });
    return () => {
      current = false;
    };
  }, [isOpen, settings.hotkey]);

  useEffect(() => {
    if (!isOpen) return;
    void checkAutostartStatus();
    void loadRagConfig();
  }, [isOpen, checkAutostartStatus, loadRagConfig]);

  useEffect(() => {
    if (isOpen && activeTab === 'audio') void fetchDevices();
  }, [isOpen, activeTab, fetchDevices]);

  // The list is read again whenever a configuration arrives (on opening, on ticking the
  // box, after a store switch), so what it offers matches the backend after a switch.
  const useRag = editedSettings.useRag;
  useEffect(() => {
    if (!isOpen || !useRag || !ragConfig) return;
    if (ragConfig.isGeminiFileSearch) void loadGeminiStores();
    else void loadProjects();
  }, [isOpen, useRag, ragConfig, loadGeminiStores, loadProjects]);

  // Escape anywhere in the page is the same as "Cancel".
  useEffect(() => {
    if (!isOpen) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [isOpen, onClose]);

  return {
    editedSettings,
    updateDraft,
    activeTab,
    setActiveTab,
    devices,
    loadingDevices,
    fetchDevices,
    projects,
    loadingProjects,
    loadProjects,
    hotkeyError,
    hotkeyRegistered,
    storedHotkey: settings.hotkey,
    saveError,
    applyingHotkey,
    ragConfig,
    loadingRagConfig,
    loadRagConfig,
    geminiStores,
    loadingStores,
    loadGeminiStores,
    switchingStore,
    storeError,
    changeDefaultStore,
    autostartEnabled,
    togglingAutostart,
    toggleAutostart,
    handleSave,
  };
}

export type SettingsDialogModel = ReturnType<typeof useSettingsDialog>;
