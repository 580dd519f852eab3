// The Audio tab: the microphone and the level visualizer.
import { RefreshButton } from './controls';
import { VISUALIZER_OPTIONS } from './settingsOptions';
import type { SettingsDialogModel } from './useSettingsDialog';

export function AudioTab({ model }: { model: SettingsDialogModel }) {
  const { editedSettings, updateDraft, devices, loadingDevices } = model;

  return (
    <div className="settings-section">
      <h3>Audio Input</h3>

      <div className="setting-item">
        <label htmlFor="settings-microphone">Microphone Device</label>
        <div className="select-row">
          <select
            id="settings-microphone"
            value={editedSettings.audioDevice}
            disabled={loadingDevices || devices.length === 0}
            onChange={(event) => updateDraft('audioDevice', event.target.value)}
          >
            {loadingDevices && <option value={editedSettings.audioDevice}>Loading devices...</option>}
            {!loadingDevices && devices.length === 0 && (
              <option value={editedSettings.audioDevice}>No microphones found</option>
            )}
            {!loadingDevices &&
              devices.map((device) => (
                <option key={device.name} value={device.name}>
                  {device.is_default ? `${device.description} (Default)` : device.description}
                </option>
              ))}
          </select>
          <RefreshButton title="Refresh device list" busy={loadingDevices} onClick={() => void model.fetchDevices()} />
        </div>
        <p className="setting-hint">Select your preferred microphone for dictation</p>
      </div>

      <div className="setting-item">
        <label id="settings-visualizer-label">Visualizer Style</label>
        <div className="visualizer-options" role="group" aria-labelledby="settings-visualizer-label">
          {VISUALIZER_OPTIONS.map(({ value, label, icon: Icon }) => (
            <button
              key={value}
              type="button"
              aria-pressed={editedSettings.visualizerStyle === value}
              className={editedSettings.visualizerStyle === value ? 'visualizer-option active' : 'visualizer-option'}
              onClick={() => updateDraft('visualizerStyle', value)}
            >
              <Icon className="w-5 h-5" aria-hidden="true" />
              <span>{label}</span>
            </button>
          ))}
        </div>
        <p className="setting-hint">Choose how the audio visualization appears during dictation</p>
      </div>
    </div>
  );
}
