// Text handed to the native side: unpaired surrogates become U+FFFD in every command's
// arguments, and the text to insert loses its NULs but not the text around them.
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { invoke } from './bridge';
import { nativeCommands } from './commands';
import { wellFormed } from './commandText';

let bridge: FakeBridge | null = null;
afterEach(() => bridge?.uninstall());

describe('wellFormed', () => {
  it.each([
    ['a lone high half', 'send it \uD83D now', 'send it \uFFFD now'],
    ['a lone low half', '\uDE00 first', '\uFFFD first'],
    ['a pair in reverse order', 'x\uDE00\uD83Dy', 'x\uFFFD\uFFFDy'],
    ['a high half at the end', 'end \uD83D', 'end \uFFFD'],
    ['two high halves before a low one', '\uD83D\uD83D\uDE00', '\uFFFD\uD83D\uDE00'],
    ['whole pairs', 'ok \uD83D\uDE00 \u00E9', 'ok \uD83D\uDE00 \u00E9'],
  ])('%s', (_what, text, expected) => {
    expect(wellFormed(text)).toBe(expected);
  });
});

describe('command arguments', () => {
  it('reach the native side as well-formed text at any depth, keys and numbers untouched', async () => {
    bridge = installFakeBridge({ save_user_cmd: () => null });
    await invoke('save_user_cmd', { user: { id: 'u', email: 'e@example.com', name: ['Ann \uD83D', 7] } });
    const raw = (window.__HOSTRA_IPC__!.invoke as unknown as { mock: { calls: [{ args: string }][] } }).mock.calls[0][0].args;
    // JSON writes a lone half as an escape such as \ud83d, which the native side refuses.
    expect(raw).not.toMatch(/\\u[dD][89a-fA-F]/);
    expect(bridge.callsOf('save_user_cmd')).toEqual([{ user: { id: 'u', email: 'e@example.com', name: ['Ann \uFFFD', 7] } }]);
  });

  it('the text to insert keeps what stood around a NUL and a lone half', async () => {
    bridge = installFakeBridge({ inject_text_cmd: () => null });
    await nativeCommands.injectText('send it \uD83D now\0, please', 'clipboard', false);
    expect(bridge.callsOf('inject_text_cmd')).toEqual([{ text: 'send it \uFFFD now, please', method: 'clipboard', restoreFocus: false }]);
  });
});
