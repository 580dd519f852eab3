// The settings dialog: three tabs over an edited copy of the settings, saved whole.
// A click on the backdrop does nothing; Escape, the X button and "Cancel" close it.
import { Keyboard, Mic, Palette, Settings, X, type LucideIcon } from 'lucide-react';
import { AppearanceTab } from './AppearanceTab';
import { AudioTab } from './AudioTab';
import { GeneralTab } from './GeneralTab';
import { prefersLightDialog } from './settingsOptions';
import { type SettingsTab, useSettingsDialog } from './useSettingsDialog';

interface Props {
  isOpen: boolean;
  onClose: () => void;
}

const TABS: readonly { id: SettingsTab; label: string; icon: LucideIcon }[] = [
  { id: 'general', label: 'General', icon: Keyboard },
  { id: 'audio', label: 'Audio', icon: Mic },
  { id: 'appearance', label: 'Appearance', icon: Palette },
];

export function SettingsDialog({ isOpen, onClose }: Props) {
  const model = useSettingsDialog(isOpen, onClose);
  if (!isOpen) return null;

  const { activeTab, setActiveTab, applyingHotkey, saveError, handleSave } = model;
  const isLight = prefersLightDialog(model.editedSettings.theme);

  return (
    <div className={isLight ? 'settings-overlay light-theme' : 'settings-overlay'}>
      <div className="settings-dialog" role="dialog" aria-modal="true" aria-labelledby="settings-dialog-title">
        <div className="settings-header">
          <div className="settings-title">
            <Settings className="w-5 h-5" aria-hidden="true" />
            <h2 id="settings-dialog-title">Settings</h2>
          </div>
          <button type="button" className="settings-close-btn" aria-label="Close" onClick={onClose}>
            <X className="w-4 h-4" aria-hidden="true" />
          </button>
        </div>

        <div className="settings-tabs" role="tablist">
          {TABS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={activeTab === id}
              className={activeTab === id ? 'settings-tab active' : 'settings-tab'}
              onClick={() => setActiveTab(id)}
            >
              <Icon className="w-4 h-4" aria-hidden="true" />
              {label}
            </button>
          ))}
        </div>

        <div className="settings-content" role="tabpanel">
          {activeTab === 'general' && <GeneralTab model={model} />}
          {activeTab === 'audio' && <AudioTab model={model} />}
          {activeTab === 'appearance' && <AppearanceTab model={model} />}
        </div>

        {saveError && (
          <p className="settings-save-error" role="alert">
            {saveError}
          </p>
        )}

        <div className="settings-footer">
          <button type="button" className="btn-cancel" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn-save" disabled={applyingHotkey} onClick={() => void handleSave()}>
            {applyingHotkey ? 'Applying Hotkey...' : 'Save Changes'}
          </button>
        </div>
      </div>
    </div>
  );
}
