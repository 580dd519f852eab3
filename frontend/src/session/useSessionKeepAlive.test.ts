// The keep-alive hook with a fake clock and the real stand-in backend behind the page's
// one session service.
import { act, cleanup, renderHook } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AuthState } from '../bridge/types';
import { type FakeBridge, installFakeBridge } from '../test/fakeBridge';
import { type FakeSessionStore, installFakeSessionStore } from '../test/fakeSessionStore';
import { makeJwt } from '../test/jwt';
import { settleReal, untilReal } from '../test/realTime';
import { StandInBackend } from '../test/standInBackend';

const MINUTE = 60_000;

let backend: StandInBackend;
let bridge: FakeBridge;
let store: FakeSessionStore;
let errors: unknown[][];
let keepAlive: typeof import('./useSessionKeepAlive');
let service: typeof import('./authService').authService;

beforeAll(async () => {
  backend = await StandInBackend.start();
});
afterAll(async () => {
  await backend.stop();
});

beforeEach(async () => {
  await backend.reset();
  // The page's one service, built for a backend at the stand-in's address.
  vi.stubGlobal('__BACKEND_URL__', backend.url);
  vi.resetModules();
  keepAlive = await import('./useSessionKeepAlive');
  service = (await import('./authService')).authService;
  bridge = installFakeBridge();
  errors = [];
  vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void errors.push(values));
  // The page's clock starts at the real time, so the backend's tokens read right.
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(Date.now());
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  bridge.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

/** A login from the backend whose access token has `ttlMs` left. */
async function login(ttlMs: number, state: Partial<AuthState> = {}) {
  const pair = await backend.issueTokens({ accessTokenTtlSeconds: ttlMs / 1000 });
  store = installFakeSessionStore(bridge, { ...pair, ...state });
  return pair;
}

function mount() {
  const onSessionInvalid = vi.fn();
  const onSessionRefreshed = vi.fn();
  const hook = renderHook(() => keepAlive.useSessionKeepAlive(onSessionInvalid, onSessionRefreshed));
  return { onSessionInvalid, onSessionRefreshed, hook };
}

async function requests(): Promise<string[]> {
  return (await backend.requests()).map((request) => `${request.path} ${request.status ?? '-'}`);
}

/** Runs fake time forward, then waits for the checks it started to finish. */
async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await settleReal();
}

describe('parseTokenExpiry', () => {
  it.each([
    ['a token with exp', makeJwt({ exp: 1_700_000_000 }), 1_700_000_000_000],
    ['claims with "-" and "_", unpadded', makeJwt({ exp: 1_700_000_000, n: '\u00ff\u00fe\u00fb' }), 1_700_000_000_000],
    ['two parts', `h.${makeJwt({ exp: 5 }).split('.')[1]}`, 5000],
    ['no exp', makeJwt({ sub: 'u' }), null],
    ['exp 0', makeJwt({ exp: 0 }), null],
    ['one part', 'opaque-token', null],
    ['claims that are not JSON', `h.${btoa('nope')}.s`, null],
  ])('reads %s', (_what, token, expected) => {
    expect(keepAlive.parseTokenExpiry(token)).toBe(expected);
  });
});

describe('checks', () => {
  it('without tokens touches nothing', async () => {
    store = installFakeSessionStore(bridge);
    const { onSessionInvalid, onSessionRefreshed } = mount();
    await advance(1000);
    expect(bridge.callsOf('get_auth_state_cmd')).toHaveLength(1);
    expect(await requests()).toEqual([]);
    expect(onSessionInvalid).not.toHaveBeenCalled();
    expect(onSessionRefreshed).not.toHaveBeenCalled();
  });

  it('renews a token with 9 minutes left once and reports it', async () => {
    const pair = await login(9 * MINUTE);
    const renew = vi.spyOn(service, 'refreshAccessToken');
    const { onSessionRefreshed, onSessionInvalid } = mount();
    await advance(1000);
    await untilReal(() => onSessionRefreshed.mock.calls.length === 1, 'the refresh callback');
    expect(renew).toHaveBeenCalledTimes(1);
    expect(await requests()).toEqual(['/auth/refresh 200']);
    expect(store.state.access_token).not.toBe(pair.access_token);
    expect(onSessionInvalid).not.toHaveBeenCalled();
  });

  it('counts a renewal as activity: no idle validation right after it', async () => {
    // No input for 30 minutes; the check that renews (8 minutes left) would otherwise
    // find the user idle and validate the session with the backend.
    await login(38 * MINUTE);
    const { onSessionRefreshed, onSessionInvalid } = mount();
    await advance(30 * MINUTE + 1000);
    await untilReal(() => onSessionRefreshed.mock.calls.length === 1, 'the refresh callback');
    await settleReal();
    expect(await requests()).toEqual(['/auth/refresh 200']);
    expect(onSessionInvalid).not.toHaveBeenCalled();
  });

  it('leaves a token with 11 minutes left alone while the user is active', async () => {
    await login(11 * MINUTE);
    const { onSessionRefreshed } = mount();
    await advance(1000);
    expect(bridge.callsOf('get_auth_state_cmd')).toHaveLength(1);
    expect(await requests()).toEqual([]);
    expect(onSessionRefreshed).not.toHaveBeenCalled();
  });

  it('after a sleep renews with retries and runs no idle validation', async () => {
    await login(40 * MINUTE);
    const retry = vi.spyOn(service, 'refreshAccessTokenWithRetry');
    const { hook, onSessionInvalid } = mount();
    await advance(1000);
    // The computer sleeps 45 minutes: time jumps, no timer ran meanwhile.
    vi.setSystemTime(Date.now() + 45 * MINUTE);
    await backend.control('POST', '/revoke', { tokens: 'refresh' });
    const check = hook.result.current.checkAndRefreshSession();
    await untilReal(async () => (await requests()).length === 1, 'the first renewal');
    await advance(1000);
    await act(() => check);
    expect(retry).toHaveBeenCalledWith(3);
    expect(await requests()).toEqual(['/auth/refresh 401', '/auth/refresh 401']);
    expect(errors.map((values) => values[0])).toContain('[SessionManager] Token expired and refresh failed');
    expect(onSessionInvalid).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['2 minutes left: nothing more, the next check tries again', 2 * MINUTE, false],
    ['an expired token: the written line and the invalid callback', -MINUTE, true],
  ])('after a failed renewal with %s', async (_what, ttlMs, invalid) => {
    await login(ttlMs);
    await backend.fault({ path: '/auth/refresh', status: 500 });
    const renew = vi.spyOn(service, 'refreshAccessToken');
    const { onSessionInvalid, onSessionRefreshed } = mount();
    await advance(1000);
    // The backend records the request before the page reads the answer: wait for the
    // renewal's end instead; the check's last steps run before any timer does.
    await untilReal(() => renew.mock.settledResults.length === 1, 'the end of the renewal');
    await settleReal();
    expect(await requests()).toEqual(['/auth/refresh 500']);
    expect(onSessionRefreshed).not.toHaveBeenCalled();
    expect(onSessionInvalid).toHaveBeenCalledTimes(invalid ? 1 : 0);
    const written = errors.map((values) => values[0]);
    expect(written.includes('[SessionManager] Token expired and refresh failed')).toBe(invalid);
  });

  it('validates an idle session, then not again for 30 minutes', async () => {
    await login(3 * 60 * MINUTE);
    const { onSessionInvalid } = mount();
    await advance(1000);
    await advance(30 * MINUTE);
    expect(await requests()).toEqual([]);
    await advance(5 * MINUTE);
    await untilReal(async () => (await requests()).length === 1, 'the validation');
    expect(await requests()).toEqual(['/auth/me 200']);
    await advance(25 * MINUTE);
    expect(await requests()).toHaveLength(1);
    await advance(10 * MINUTE);
    await untilReal(async () => (await requests()).length === 2, 'the second validation');
    expect(onSessionInvalid).not.toHaveBeenCalled();
  });

  it('reports an idle session that needs a new login', async () => {
    await login(3 * 60 * MINUTE);
    await backend.control('POST', '/revoke', { tokens: 'all' });
    const { onSessionInvalid } = mount();
    await advance(1000 + 35 * MINUTE);
    await untilReal(() => onSessionInvalid.mock.calls.length === 1, 'the invalid callback');
    expect(store.state.access_token).toBeNull();
  });

  it('does nothing with a token without exp, idle or not', async () => {
    store = installFakeSessionStore(bridge, { access_token: makeJwt({ sub: 'u' }), refresh_token: 'refresh-token-0001' });
    mount();
    await advance(1000 + 35 * MINUTE);
    expect(await requests()).toEqual([]);
  });

  it('drops a check asked for while one runs', async () => {
    await login(5 * MINUTE);
    await backend.fault({ path: '/auth/refresh', delayMs: 300 });
    const { hook } = mount();
    const first = hook.result.current.checkAndRefreshSession();
    await untilReal(() => bridge.callsOf('get_auth_state_cmd').length > 0, 'the first check');
    const readsBefore = bridge.callsOf('get_auth_state_cmd').length;
    await hook.result.current.checkAndRefreshSession();
    expect(bridge.callsOf('get_auth_state_cmd')).toHaveLength(readsBefore);
    await act(() => first);
    expect(await requests()).toEqual(['/auth/refresh 200']);
  });
});

describe('triggers', () => {
  it('checks 500 ms after the page becomes visible', async () => {
    store = installFakeSessionStore(bridge);
    mount();
    await advance(1000);
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
    document.dispatchEvent(new Event('visibilitychange'));
    await advance(499);
    expect(bridge.callsOf('get_auth_state_cmd')).toHaveLength(1);
    await advance(1);
    expect(bridge.callsOf('get_auth_state_cmd')).toHaveLength(2);
  });

  it.each(['mousemove', 'keydown', 'click', 'focus'])('counts a %s in the page as activity', async (event) => {
    store = installFakeSessionStore(bridge);
    const { hook } = mount();
    vi.setSystemTime(Date.now() + 31 * MINUTE);
    expect(hook.result.current.isIdle()).toBe(true);
    window.dispatchEvent(new Event(event));
    expect(hook.result.current.isIdle()).toBe(false);
  });

  it('stops its timer and listeners when unmounted, leaving a pending first check to run', async () => {
    store = installFakeSessionStore(bridge);
    const { hook } = mount();
    const { result } = hook;
    hook.unmount();
    await advance(1000);
    expect(bridge.callsOf('get_auth_state_cmd')).toHaveLength(1);
    await advance(10 * MINUTE);
    expect(bridge.callsOf('get_auth_state_cmd')).toHaveLength(1);
    vi.setSystemTime(Date.now() + 31 * MINUTE);
    window.dispatchEvent(new Event('keydown'));
    expect(result.current.isIdle()).toBe(true);
  });
});
