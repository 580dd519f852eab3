// The dictation for the root component: the state the overlay shows and the operations that
// drive it. Mounted once; the speech connection, the hotkey and every listener live as long as
// the component does.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { DictationController, type DictationControllerOptions, type DictationState, type StopOptions } from './dictationController';
import { mountDictationTriggers } from './dictationTriggers';

export interface DictationOperations {
  handleOverlayClick: () => void;
  startDictation: () => Promise<void>;
  stopDictation: (shouldInject?: boolean, options?: StopOptions) => Promise<void>;
  cancelDictation: () => Promise<void>;
  loadAudioDevices: () => Promise<void>;
  setAudioDevice: (deviceName: string) => Promise<void>;
  dismissMicWarning: () => void;
  clearConnectionError: () => void;
  /** Holds a toggle from starting a dictation while a dialog is open. */
  holdStarts: (held: boolean) => void;
  /** The login is gone: a running dictation ends (its text inserted) before the login dialog may show. */
  endForLostLogin: () => Promise<void>;
}

export type DictationControls = DictationState & DictationOperations;

/** `options` replaces the session service or the socket, for tests; the page passes none. */
export function useDictationController(options?: DictationControllerOptions): DictationControls {
  const [controller] = useState(() => new DictationController(options));

  useEffect(() => {
    const unmountTriggers = mountDictationTriggers(controller);
    const disconnect = controller.connect();
    return () => {
      unmountTriggers();
      disconnect();
    };
  }, [controller]);

  const operations = useMemo<DictationOperations>(
    () => ({
      handleOverlayClick: () => controller.handleOverlayClick(),
      startDictation: () => controller.startDictation(),
      stopDictation: (shouldInject, stopOptions) => controller.stopDictation(shouldInject, stopOptions),
      cancelDictation: () => controller.cancelDictation(),
      loadAudioDevices: () => controller.loadAudioDevices(),
      setAudioDevice: (deviceName) => controller.setAudioDevice(deviceName),
      dismissMicWarning: () => controller.dismissMicWarning(),
      clearConnectionError: () => controller.clearConnectionError(),
      holdStarts: (held) => controller.holdStarts(held),
      endForLostLogin: () => controller.endForLostLogin(),
    }),
    [controller],
  );

  const state = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  return useMemo(() => ({ ...state, ...operations }), [state, operations]);
}
