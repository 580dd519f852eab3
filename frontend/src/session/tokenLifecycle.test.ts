import { afterEach, beforeEach, describe, expect, it, type MockInstance, vi } from 'vitest';
import type { AuthState } from '../bridge/types';
import { eventually } from '../test/deadlines';
import { CommandError, type FakeBridge, installFakeBridge } from '../test/fakeBridge';
import { installFakeSessionStore } from '../test/fakeSessionStore';
import { makeJwt, tokenExpiringIn } from '../test/jwt';
import { AuthService } from './authService';

// Nothing listens here: any request the service sent would fail, and the fetch spy shows it.
const NO_BACKEND = 'http://127.0.0.1:9';
const NOW = Date.UTC(2025, 0, 15, 12, 0, 0);
const REFRESH = 'refresh-token-0123456789';

let bridge: FakeBridge;
let errors: unknown[][];
let fetchSpy: MockInstance<typeof fetch>;

function setUp(state: Partial<AuthState> = {}) {
  installFakeSessionStore(bridge, state);
  return new AuthService(NO_BACKEND);
}

function lines(): string[] {
  return errors.map((values) => String(values[0]));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  bridge = installFakeBridge();
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void errors.push(values));
  fetchSpy = vi.spyOn(globalThis, 'fetch');
});

afterEach(() => {
  bridge.uninstall();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('getTokenExpiry', () => {
  const hour = 3_600_000;
  const urlSafe = makeJwt({ exp: Math.floor((NOW + hour) / 1000), name: '\u00ff\u00fe\u00fb\u00ef' });

  it('reads a token whose claims use "-" and "_" and no padding', async () => {
    const claims = urlSafe.split('.')[1];
    expect(claims).toMatch(/[-_]/);
    expect(claims).not.toContain('=');
    const expiry = await setUp({ access_token: urlSafe }).getTokenExpiry();
    expect(expiry).toEqual({
      expiresAt: new Date(NOW + hour),
      isExpired: false,
      isExpiringSoon: false,
      timeUntilExpiryMs: hour,
    });
  });

  it.each([
    ['11 minutes left', tokenExpiringIn(11 * 60_000, NOW), { isExpired: false, isExpiringSoon: false, timeUntilExpiryMs: 660_000 }],
    ['9 minutes left', tokenExpiringIn(9 * 60_000, NOW), { isExpired: false, isExpiringSoon: true, timeUntilExpiryMs: 540_000 }],
    ['expiring this instant', tokenExpiringIn(0, NOW), { isExpired: true, isExpiringSoon: true, timeUntilExpiryMs: 0 }],
    ['expired a minute ago', tokenExpiringIn(-60_000, NOW), { isExpired: true, isExpiringSoon: true, timeUntilExpiryMs: 0 }],
    ['no exp claim', makeJwt({ sub: 'u' }), { expiresAt: null, isExpired: false, isExpiringSoon: false, timeUntilExpiryMs: Infinity }],
    ['exp 0', makeJwt({ exp: 0 }), { expiresAt: null, isExpired: false, timeUntilExpiryMs: Infinity }],
    ['exp null', makeJwt({ exp: null }), { expiresAt: null, isExpired: false, timeUntilExpiryMs: Infinity }],
  ])('with %s', async (_what, token, expected) => {
    expect(await setUp({ access_token: token }).getTokenExpiry()).toMatchObject(expected);
    expect(errors).toEqual([]);
  });

  const expired = { expiresAt: null, isExpired: true, isExpiringSoon: true, timeUntilExpiryMs: 0 };

  it.each([
    ['no token', null],
    ['two parts', 'header.claims'],
    ['four parts', 'a.b.c.d'],
  ])('gives the expired result silently for %s', async (_what, token) => {
    expect(await setUp({ access_token: token }).getTokenExpiry()).toEqual(expired);
    expect(errors).toEqual([]);
  });

  it.each([
    ['claims that are not JSON', `h.${btoa('not json')}.s`],
    ['claims that are not base64url', 'h.***.s'],
    ['claims that are a JSON number', `h.${btoa('42')}.s`],
    ['an exp that is text', makeJwt({ exp: 'tomorrow' })],
  ])('reports %s and gives the expired result', async (_what, token) => {
    expect(await setUp({ access_token: token }).getTokenExpiry()).toEqual(expired);
    expect(lines()).toEqual(['[AuthService] Error parsing token expiry:']);
  });
});

describe('ensureValidToken', () => {
  it('answers true without a request for a fresh token or a token without exp', async () => {
    for (const token of [tokenExpiringIn(11 * 60_000, NOW), makeJwt({ sub: 'u' })]) {
      expect(await setUp({ access_token: token, refresh_token: REFRESH }).ensureValidToken()).toBe(true);
    }
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('renews an expiring, expired or unreadable token', async () => {
    for (const token of [tokenExpiringIn(9 * 60_000, NOW), tokenExpiringIn(-1000, NOW), 'a.b']) {
      fetchSpy.mockClear();
      // The renewal fails (nothing listens), which is the answer.
      expect(await setUp({ access_token: token, refresh_token: REFRESH }).ensureValidToken()).toBe(false);
      expect(fetchSpy).toHaveBeenCalledTimes(1);
      expect(String(fetchSpy.mock.calls[0][0])).toBe(`${NO_BACKEND}/auth/refresh`);
    }
  });
});

describe('when the native side cannot answer', () => {
  it('every operation sees a logged-out state and sends nothing', async () => {
    bridge.answer({
      get_auth_state_cmd: () => {
        throw new CommandError('store unavailable');
      },
    });
    const service = new AuthService(NO_BACKEND);
    expect(await service.getAuthState()).toEqual({
      user: null,
      access_token: null,
      refresh_token: null,
      styles: [],
      selected_style_id: null,
    });
    expect(errors[0]).toEqual(['[AuthService] Failed to get auth state:', 'store unavailable']);
    expect(await service.validateSession()).toEqual({ valid: false, needsLogin: true, refreshed: false });
    expect(await service.runRefreshOnce()).toEqual({ ok: false, status: null, body: null });
    expect(await service.fetchUserInfo()).toBeNull();
    expect(await service.transformText('hello', 'style-1')).toEqual({ text: 'hello' });
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('isLoggedIn answers false, getStyles an empty list and getSelectedStyle null', async () => {
    const service = new AuthService(NO_BACKEND);
    expect(await service.isLoggedIn()).toBe(false);
    expect(await service.getStyles()).toEqual([]);
    expect(await service.getSelectedStyle()).toBeNull();
    expect(errors).toEqual([]);
  });
});

describe('completeLogin', () => {
  it.each([
    ['a 9-character access token', '123456789', REFRESH, 'Access token appears to be invalid or empty'],
    ['an empty access token', '', REFRESH, 'Access token appears to be invalid or empty'],
    ['a 9-character refresh token', '1234567890', '123456789', 'Refresh token appears to be invalid or empty'],
  ])('refuses %s and saves nothing', async (_what, access, refresh, error) => {
    const service = setUp();
    expect(await service.completeLogin(access, refresh)).toEqual({ success: false, error });
    expect(bridge.callsOf('save_tokens_cmd')).toEqual([]);
  });

  it('goes on with a 10-character access token', async () => {
    const service = setUp();
    await service.completeLogin('1234567890', REFRESH);
    expect(bridge.callsOf('save_tokens_cmd')).toEqual([{ accessToken: '1234567890', refreshToken: REFRESH }]);
  });

  it('a login that cannot be stored says why, and leaves nothing of it in force', async () => {
    const service = setUp();
    bridge.answer({
      save_tokens_cmd: () => {
        throw new CommandError('Failed to save auth.json: No space left on device');
      },
      logout_cmd: () => null,
    });
    expect(await service.completeLogin('1234567890', REFRESH)).toEqual({
      success: false,
      error: 'The login could not be stored: Failed to save auth.json: No space left on device',
    });
    expect(errors).toEqual([['[AuthService] Login failed:', 'Failed to save auth.json: No space left on device']]);
    expect(bridge.callsOf('logout_cmd')).toEqual([{}]);
  });
});

describe('a login the native side cannot store', () => {
  const READ_ONLY = 'failed to create /home/user/.local: Read-only file system';

  it('is in force for this run when the native side holds the pair, and says what keeps it from being remembered', async () => {
    const store = installFakeSessionStore(bridge, {});
    const service = new AuthService(NO_BACKEND);
    bridge.answer({
      save_tokens_cmd: ({ accessToken, refreshToken }) => {
        store.state.access_token = String(accessToken);
        store.state.refresh_token = String(refreshToken);
        throw new CommandError(READ_ONLY);
      },
    });
    fetchSpy.mockRejectedValue(new TypeError('Failed to fetch'));
    expect(await service.completeLogin('1234567890', REFRESH)).toEqual({ success: true, notRemembered: READ_ONLY });
    expect(lines()).toContain('[AuthService] Logged in for this run only; the login could not be stored:');
    expect(bridge.callsOf('logout_cmd')).toEqual([]);
    expect(store.state.access_token).toBe('1234567890');
  });
});

describe('logout', () => {
  it('clears the native store, then notifies', async () => {
    const service = setUp({ access_token: 'a', refresh_token: 'r' });
    const seen: AuthState[] = [];
    service.onAuthChange((state) => seen.push(state));
    await service.logout();
    await eventually(() => expect(seen).toHaveLength(1));
    expect(seen[0].access_token).toBeNull();
  });

  it('writes the failure and notifies nobody when the command fails', async () => {
    const service = setUp();
    bridge.answer({
      logout_cmd: () => {
        throw new CommandError('disk full');
      },
    });
    const callback = vi.fn();
    service.onAuthChange(callback);
    await service.logout();
    await Promise.resolve();
    expect(errors).toEqual([['[AuthService] Logout failed:', 'disk full']]);
    expect(bridge.callsOf('get_auth_state_cmd')).toEqual([]);
    expect(callback).not.toHaveBeenCalled();
  });
});

describe('auth change callbacks', () => {
  it('are called in order with one fresh state, without waiting for their work', async () => {
    const service = setUp({ access_token: 'a' });
    const order: string[] = [];
    let finishSlow!: () => void;
    service.onAuthChange(async () => {
      order.push('slow started');
      await new Promise<void>((resolve) => (finishSlow = resolve));
      order.push('slow finished');
    });
    service.onAuthChange((state) => void order.push(`second ${state.access_token}`));
    await service.notifyAuthChange();
    expect(order).toEqual(['slow started', 'second a']);
    expect(bridge.callsOf('get_auth_state_cmd')).toHaveLength(1);
    finishSlow();
  });

  it('a callback that throws does not keep the later ones from being called', async () => {
    const service = setUp();
    const later = vi.fn();
    service.onAuthChange(() => {
      throw new Error('broken listener');
    });
    service.onAuthChange(async () => {
      throw new Error('broken async listener');
    });
    service.onAuthChange(later);
    await service.notifyAuthChange();
    expect(later).toHaveBeenCalledTimes(1);
  });

  it('removing one removes its first occurrence only', async () => {
    const service = setUp();
    const callback = vi.fn();
    const removeFirst = service.onAuthChange(callback);
    service.onAuthChange(callback);
    removeFirst();
    await service.notifyAuthChange();
    expect(callback).toHaveBeenCalledTimes(1);
  });
});

describe('initialize', () => {
  it('listens to the tray logout once for the page lifetime and notifies on it', async () => {
    const service = setUp();
    const callback = vi.fn();
    service.onAuthChange(callback);
    await Promise.all([service.initialize(), service.initialize()]);
    await service.initialize();
    expect(bridge.listenerCount('auth:logged-out')).toBe(1);

    expect(bridge.emitEvent('auth:logged-out')).toBe(1);
    await eventually(() => expect(callback).toHaveBeenCalledTimes(1));
  });

  it('returns the stored state and, with no access token, fetches nothing', async () => {
    const service = setUp({ refresh_token: REFRESH });
    expect(await service.initialize()).toMatchObject({ access_token: null, refresh_token: REFRESH });
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});

describe('startLogin', () => {
  it('opens the login page through the shell opener', async () => {
    const service = setUp();
    bridge.answer({ 'plugin:shell|open': () => null });
    await service.startLogin();
    expect(bridge.callsOf('plugin:shell|open')).toEqual([{ path: `${NO_BACKEND}/auth/google?state=desktop` }]);
  });

  it('writes a failure to open the browser and passes it on', async () => {
    const service = setUp();
    bridge.answer({
      'plugin:shell|open': () => {
        throw new CommandError('no browser');
      },
    });
    await expect(service.startLogin()).rejects.toBe('no browser');
    expect(errors).toEqual([['[AuthService] Failed to open browser:', 'no browser']]);
  });
});

describe('styles kept on the native side', () => {
  it('selecting a style sets it and notifies; a refused selection is passed on', async () => {
    const service = setUp();
    const callback = vi.fn();
    service.onAuthChange(callback);
    await service.setSelectedStyle('style-1');
    expect(bridge.callsOf('set_selected_style_cmd')).toEqual([{ styleId: 'style-1' }]);
    await eventually(() => expect(callback).toHaveBeenCalledTimes(1));

    bridge.answer({
      set_selected_style_cmd: () => {
        throw new CommandError('tray gone');
      },
    });
    await expect(service.setSelectedStyle(null)).rejects.toBe('tray gone');
    expect(callback).toHaveBeenCalledTimes(1);
  });

  it('getStyles and getSelectedStyle read the native side', async () => {
    const style = { id: 's1', name: 'Formal', prompt: 'p', isDefault: true, isSystemTemplate: false };
    const service = setUp({ styles: [style], selected_style_id: 's1' });
    expect(await service.getStyles()).toEqual([style]);
    expect(await service.getSelectedStyle()).toEqual(style);
  });
});

describe('refreshAccessTokenWithRetry', () => {
  it('succeeds after a failed renewal when the stored token is still usable', async () => {
    for (const token of [makeJwt({ sub: 'u' }), tokenExpiringIn(2 * 60_000, NOW)]) {
      fetchSpy.mockClear();
      const service = setUp({ access_token: token, refresh_token: REFRESH });
      expect(await service.refreshAccessTokenWithRetry()).toBe(true);
      expect(fetchSpy).toHaveBeenCalledTimes(1);
    }
  });

  it('gives up at once when no refresh token is stored', async () => {
    const service = setUp({ access_token: tokenExpiringIn(-1000, NOW) });
    expect(await service.refreshAccessTokenWithRetry()).toBe(false);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('does not count a token with a minute or less left as usable', async () => {
    const service = setUp({ access_token: tokenExpiringIn(60_000, NOW), refresh_token: REFRESH });
    expect(await service.refreshAccessTokenWithRetry(1)).toBe(false);
    expect(fetchSpy).toHaveBeenCalledTimes(1);
  });
});
