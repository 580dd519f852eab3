import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CommandError, type FakeBridge, installFakeBridge } from '../test/fakeBridge';
import { applyStoredAudioDevice } from './storedAudioDevice';

describe('applyStoredAudioDevice', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge({ set_audio_device_cmd: () => null });
  });
  afterEach(() => {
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
