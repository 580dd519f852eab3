import { renderHook, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandError, type FakeBridge, installFakeBridge } from '../test/fakeBridge';
import { SETTINGS_STORAGE_KEY } from './settingsStore';
import { applyStoredAudioDevice, useStoredAudioDevice } from './storedAudioDevice';

describe('applyStoredAudioDevice', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge({ set_audio_device_cmd: () => null });
  });
  afterEach(() => {
    localStorage.clear();
    bridge.uninstall();
    vi.restoreAllMocks();
  });

  it.each([
    ['a named microphone', 'USB Headset', [{ deviceName: 'USB Headset' }]],
    ['the system default', 'default', []],
    ['an empty name', '', []],
  ])('sends %s to the native side only when one is named', async (_, audioDevice, expected) => {
    await applyStoredAudioDevice({ audioDevice });
    expect(bridge.callsOf('set_audio_device_cmd')).toEqual(expected);
  });

  it('logs a device the native side does not know and does not throw', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.answer({
      set_audio_device_cmd: () => {
        throw new CommandError("Device 'Gone Mic' not found");
      },
    });
    await expect(applyStoredAudioDevice({ audioDevice: 'Gone Mic' })).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalledWith('[Settings] Failed to select the stored audio device:', "Device 'Gone Mic' not found");
  });
});

describe('useStoredAudioDevice', () => {
  it('sends the microphone stored in the settings once, when the page starts', async () => {
    const bridge = installFakeBridge({ set_audio_device_cmd: () => null });
    localStorage.setItem(SETTINGS_STORAGE_KEY, JSON.stringify({ audioDevice: 'USB Headset' }));
    const { rerender, unmount } = renderHook(() => useStoredAudioDevice());
    rerender();

    await waitFor(() => expect(bridge.callsOf('set_audio_device_cmd')).toEqual([{ deviceName: 'USB Headset' }]));
    unmount();
    localStorage.clear();
    bridge.uninstall();
  });
});
