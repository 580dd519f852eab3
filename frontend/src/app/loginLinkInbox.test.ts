import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DeepLinkPayload } from '../bridge/types';
import { eventually } from '../test/deadlines';
import { installFakeBridge, type FakeBridge } from '../test/fakeBridge';
import { LoginLinkInbox, REPEATED_LINK_WINDOW_MS } from './loginLinkInbox';

const first = { urls: ['quillmarch://auth/callback?access_token=a&refresh_token=b'] };
const second = { urls: ['quillmarch://auth/callback?error=denied'] };
const third = { urls: ['quillmarch://auth/callback?access_token=c&refresh_token=d'] };

let bridge: FakeBridge;
let inbox: LoginLinkInbox;

beforeEach(() => {
  bridge = installFakeBridge();
  inbox = new LoginLinkInbox();
});

afterEach(async () => {
  await inbox.close();
  bridge.uninstall();
});

const subscribed = () => eventually(() => expect(bridge.listenerCount('deep-link-received')).toBe(1));

describe('LoginLinkInbox', () => {
  it('holds links that arrive before anyone takes them, in order, and hands them over once', async () => {
    inbox.open();
    await subscribed();
    bridge.emitEvent('deep-link-received', first);
    bridge.emitEvent('deep-link-received', second);

    const taken: DeepLinkPayload[] = [];
    const release = inbox.take((payload) => taken.push(payload));
    expect(taken).toEqual([first, second]);

    bridge.emitEvent('deep-link-received', third);
    expect(taken).toEqual([first, second, third]);
    release();

    const again: DeepLinkPayload[] = [];
    inbox.take((payload) => again.push(payload));
    expect(again).toEqual([]);
  });

  it('hands the same link over once when it comes again within a few seconds, and again after that', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const taken: DeepLinkPayload[] = [];
      inbox.take((payload) => taken.push(payload));
      await subscribed();

      bridge.emitEvent('deep-link-received', first);
      vi.setSystemTime(Date.now() + REPEATED_LINK_WINDOW_MS - 1);
      bridge.emitEvent('deep-link-received', { urls: [...first.urls, ...second.urls] });
      expect(taken).toEqual([first, second]);

      vi.setSystemTime(Date.now() + REPEATED_LINK_WINDOW_MS);
      bridge.emitEvent('deep-link-received', first);
      expect(taken).toEqual([first, second, first]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('holds links again while released, for the next taker', async () => {
    const earlier: DeepLinkPayload[] = [];
    inbox.take((payload) => earlier.push(payload))();
    await subscribed();
    bridge.emitEvent('deep-link-received', second);

    const later: DeepLinkPayload[] = [];
    inbox.take((payload) => later.push(payload));
    expect(earlier).toEqual([]);
    expect(later).toEqual([second]);
  });

  it('subscribes once however often it is opened, and unsubscribes when closed', async () => {
    inbox.open();
    inbox.open();
    inbox.take(() => {});
    await subscribed();
    expect(bridge.callsOf('plugin:event|listen')).toHaveLength(1);

    await inbox.close();
    expect(bridge.listenerCount('deep-link-received')).toBe(0);
  });

  it('logs a subscription that fails', async () => {
    bridge.uninstall();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    inbox.open();
    await eventually(() =>
      expect(consoleError).toHaveBeenCalledWith('[App] Failed to listen for login links:', 'The native bridge is not available'),
    );
    consoleError.mockRestore();
  });
});
