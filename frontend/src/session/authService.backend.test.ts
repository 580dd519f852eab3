// The session service against the real stand-in backend: the requests it sends (paths,
// headers, bodies in key order, as the backend's record shows them) and what it makes of
// each reply.
import { describe, expect, it, vi } from 'vitest';
import { eventually } from '../test/deadlines';
import { CommandError } from '../test/fakeBridge';
import { installFakeSessionStore } from '../test/fakeSessionStore';
import { settleReal, untilReal } from '../test/realTime';
import { useStandInSession } from '../test/standInSession';
import { AuthService } from './authService';
import { REQUEST_LIMITS } from './backendClient';
import type { TokenPair } from '../test/standInBackend';

const session = useStandInSession();
const { lines, serviceWith, loggedIn, expiredLogin, paths } = session;

const TEST_USER = { id: 'user-test-0001', email: 'test.user@example.com', name: 'Test User', profileImage: null };

describe('completeLogin', () => {
  it('saves the tokens, the user and the visible styles, then notifies', async () => {
    const pair = await session.backend.issueTokens();
    const service = serviceWith(null);
    const notified = vi.fn();
    service.onAuthChange(notified);

    expect(await service.completeLogin(pair.access_token, pair.refresh_token)).toEqual({ success: true });
    expect(session.store.state.access_token).toBe(pair.access_token);
    expect(session.store.state.user).toEqual(TEST_USER);
    expect(session.store.state.styles.map((style) => style.id)).toEqual(['style-professional', 'style-friendly', 'style-bullets']);
    await eventually(() => expect(notified).toHaveBeenCalledTimes(1));
    expect(await paths()).toEqual(['GET /auth/me 200', 'GET /styles 200']);
    expect(session.errors).toEqual([]);
  });

  it('fails with the rejected-credentials text when the backend refuses the tokens', async () => {
    const service = serviceWith(null);
    const result = await service.completeLogin('not-a-real-token', 'not-a-real-refresh');
    expect(result).toEqual({ success: false, error: 'Failed to validate tokens. The server rejected your credentials.' });
    expect(session.errors).toContainEqual(['[AuthService] Failed to fetch user info from:', session.backend.url]);
    // The refresh token was refused too, so the login was cleared.
    expect(session.store.state.access_token).toBeNull();
  });
});

describe('a login whose user check fails for another reason than a refusal', () => {
  it.each([
    ['a server error', { status: 500 }],
    ['no reply', { drop: true }],
    ['a user record without an email', { status: 200, body: { id: 'user-test-0001' } }],
  ])('(%s) counts: tokens kept, announced, and the next session check fetches the user', async (_, fault) => {
    const pair = await session.backend.issueTokens();
    const service = serviceWith(null);
    const notified = vi.fn();
    service.onAuthChange(notified);
    await session.backend.fault({ method: 'GET', path: '/auth/me', ...fault });

    expect(await service.completeLogin(pair.access_token, pair.refresh_token)).toEqual({ success: true });
    expect(session.store.state).toMatchObject({ access_token: pair.access_token, refresh_token: pair.refresh_token, user: null });
    expect(session.store.state.styles).toHaveLength(3);
    await eventually(() => expect(notified).toHaveBeenCalledTimes(1));

    expect(await service.validateSession()).toEqual({ valid: true, needsLogin: false, refreshed: false });
    expect(session.store.state.user).toEqual(TEST_USER);
  });
});

describe('renewal', () => {
  it('sends the refresh token without a bearer and saves the new pair', async () => {
    const { pair, service } = await expiredLogin();
    const notified = vi.fn();
    service.onAuthChange(notified);
    expect(await service.runRefreshOnce()).toEqual({ ok: true });
    expect(session.store.state.access_token).not.toBe(pair.access_token);
    expect(session.store.state.refresh_token).not.toBe(pair.refresh_token);
    expect(notified).toHaveBeenCalledTimes(1);
    const [request] = await session.backend.requests();
    expect(request).toMatchObject({
      method: 'POST',
      path: '/auth/refresh',
      bearer: { state: 'none' },
      contentType: 'application/json',
    });
    expect(Object.keys(request.body as object)).toEqual(['refreshToken']);
  });

  it('three overlapping callers share one request and its outcome; a later call sends another', async () => {
    const { service } = await expiredLogin();
    const results = await Promise.all([
      service.refreshAccessToken(),
      service.ensureValidToken(),
      service.refreshAccessTokenWithRetry(),
    ]);
    expect(results).toEqual([true, true, true]);
    expect(await paths()).toEqual(['POST /auth/refresh 200']);

    await service.refreshAccessToken();
    expect(await paths()).toEqual(['POST /auth/refresh 200', 'POST /auth/refresh 200']);
  });

  it('keeps the sent refresh token when the reply carries only accessToken', async () => {
    await session.backend.control('PUT', '/config', { refreshReplyShape: 'camel-access-only' });
    const { pair, service } = await expiredLogin();
    expect(await service.refreshAccessToken()).toBe(true);
    expect(session.store.state.refresh_token).toBe(pair.refresh_token);
    expect(session.store.state.access_token).not.toBe(pair.access_token);
  });

  it('reads camelCase token names', async () => {
    await session.backend.control('PUT', '/config', { refreshReplyShape: 'camel' });
    const { pair, service } = await expiredLogin();
    expect(await service.refreshAccessToken()).toBe(true);
    expect(session.store.state.refresh_token).not.toBe(pair.refresh_token);
    expect(await service.fetchUserInfo()).toEqual(TEST_USER);
  });

  it.each([
    [
      'a refusal',
      { status: 401, body: { error: 'Unauthorized', message: 'Refresh token revoked' } },
      { ok: false, status: 401, body: { error: 'Unauthorized', message: 'Refresh token revoked' } },
      '[AuthService] Token refresh failed:',
    ],
    ['a refusal that is not JSON', { status: 502, rawBody: '<html>' }, { ok: false, status: 502, body: null }, '[AuthService] Token refresh failed:'],
    [
      'a success without an access token',
      { status: 200, body: { refresh_token: 'r' } },
      { ok: false, status: 200, body: { refresh_token: 'r' } },
      '[AuthService] Token refresh response missing access token',
    ],
    ['a success that is not JSON', { status: 200, rawBody: 'oops' }, { ok: false, status: null }, '[AuthService] Token refresh error:'],
    ['no reply at all', { drop: true }, { ok: false, status: null }, '[AuthService] Token refresh error:'],
  ])('fails on %s and saves nothing', async (_what, fault, expected, line) => {
    const { pair, service } = await expiredLogin();
    await session.backend.fault({ path: '/auth/refresh', ...fault });
    expect(await service.runRefreshOnce()).toMatchObject(expected);
    expect(lines()).toEqual([line]);
    expect(session.store.state.access_token).toBe(pair.access_token);
    expect(session.bridge.callsOf('save_tokens_cmd')).toEqual([]);
  });

  it.each([
    ['holds the pair in memory: renewed, and the next renewal works with the new refresh token', true],
    ['does not hold the pair: the renewal failed', false],
  ])('a save the disk refuses while the native store %s', async (_what, heldInMemory) => {
    const { service } = await expiredLogin();
    session.bridge.answer({
      save_tokens_cmd: ({ accessToken, refreshToken }) => {
        if (heldInMemory) {
          session.store.state.access_token = String(accessToken);
          session.store.state.refresh_token = String(refreshToken);
        }
        throw new CommandError('Failed to save auth.json: No space left on device');
      },
    });

    expect((await service.runRefreshOnce()).ok).toBe(heldInMemory);
    expect((await service.runRefreshOnce()).ok).toBe(heldInMemory);
    const refreshes = (await session.backend.requests()).filter((request) => request.path === '/auth/refresh');
    expect(refreshes.map((request) => request.status)).toEqual(heldInMemory ? [200, 200] : [200, 401]);
  });

  it('sends nothing without a refresh token', async () => {
    const service = serviceWith({ access_token: 'a.b.c' });
    expect(await service.runRefreshOnce()).toEqual({ ok: false, status: null, body: null });
    expect(await session.backend.requests()).toEqual([]);
  });
});

describe('validateSession', () => {
  it.each([
    ['a fresh token', false],
    ['an expired token', true],
  ])('with %s: valid, renewing first when needed', async (_what, expired) => {
    const { service } = expired ? await expiredLogin() : await loggedIn();
    expect(await service.validateSession()).toEqual({ valid: true, needsLogin: false, refreshed: expired });
  });

  it('defers the login prompt when a renewal fails but both tokens stay stored', async () => {
    const { service } = await expiredLogin();
    await session.backend.fault({ path: '/auth/refresh', status: 503 });
    expect(await service.validateSession()).toEqual({ valid: false, needsLogin: false, refreshed: false });
  });

  it('asks for a login when the user fetch ended the login', async () => {
    const { service } = await loggedIn();
    await session.backend.control('POST', '/revoke', { tokens: 'all' });
    expect(await service.validateSession()).toEqual({ valid: false, needsLogin: true, refreshed: false });
    expect(session.store.state.access_token).toBeNull();
  });

  it('keeps a fresh session while the backend is unreachable', async () => {
    const pair = await session.backend.issueTokens();
    installFakeSessionStore(session.bridge, pair);
    const unreachable = new AuthService('http://127.0.0.1:9');
    expect(await unreachable.validateSession()).toEqual({ valid: true, needsLogin: false, refreshed: false });
  });
});

describe('initialize', () => {
  it('with tokens but no stored user loads the user and not the styles', async () => {
    const { service } = await loggedIn();
    await service.initialize();
    expect(await paths()).toEqual(['GET /auth/me 200']);
  });

  it('with tokens and a user loads the styles', async () => {
    const { service } = await loggedIn({ user: TEST_USER });
    await service.initialize();
    await service.initialize();
    expect(await paths()).toEqual(['GET /styles 200']);
  });
});

describe('refreshAccessTokenWithRetry', () => {
  // The clock is fake for the waits between attempts only; the requests are real, so the
  // test polls on real time until the service sits in its wait: an attempt reads the
  // stored state three times (the renewal, the expiry, the refresh token) before it waits.
  async function untilWaiting(attempts: number) {
    await untilReal(
      () => session.bridge.callsOf('get_auth_state_cmd').length >= 3 * attempts,
      `the end of attempt ${attempts}`,
    );
    await settleReal(10);
  }

  /** Lets the service's wait run `ms` of fake time and tells whether the next request has started. */
  async function waitStartsNextAttempt(ms: number, fetchSpy: { mock: { calls: unknown[] } }, before: number) {
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(fetchSpy.mock.calls.length, `no request before ${ms} ms`).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(fetchSpy.mock.calls.length, `a request at ${ms} ms`).toBe(before + 1);
  }

  it.each([
    ['two 401 replies', 3, [401, 401], [1000], false],
    ['three 500 replies', 3, [500, 500, 500], [1000, 2000], false],
    ['401, 500, 401: the count starts again after the 500', 4, [401, 500, 401, 500], [1000, 2000, 4000], false],
    ['a 500 and then success', 3, [500, 200], [1000], true],
  ])('with %s', async (_what, maxAttempts, statuses, waits, expected) => {
    const { service } = await expiredLogin();
    // Faults answer the matching requests in the order they were added.
    for (const status of statuses) {
      if (status !== 200) await session.backend.fault({ path: '/auth/refresh', status });
    }
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const fetchSpy = vi.spyOn(globalThis, 'fetch');
      const outcome = service.refreshAccessTokenWithRetry(maxAttempts);
      for (const [index, wait] of waits.entries()) {
        await untilWaiting(index + 1);
        await waitStartsNextAttempt(wait, fetchSpy, index + 1);
      }
      expect(await outcome).toBe(expected);
      expect((await session.backend.requests()).map((request) => request.status)).toEqual(statuses);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('a backend that is slow or busy', () => {
  const LIMITS = { userInfoMs: 400, refreshMs: 400, refreshWaitMs: 400, transformMs: 400, otherMs: 400 };
  /** Far beyond every limit above, and still short for a test that waits for it by mistake. */
  const STALL_MS = 4000;

  /** A service over the stored pair whose requests give up after the short limits. */
  function limitedService(pair: TokenPair): AuthService {
    session.store = installFakeSessionStore(session.bridge, pair);
    return new AuthService(session.backend.url, LIMITS);
  }

  it.each([
    ['the user check', '/auth/me', (service: AuthService) => service.fetchUserInfo(), null],
    ['a rewrite', '/ai/transform', (service: AuthService) => service.transformText('raw words', 'style-professional'), { text: 'raw words' }],
    ['the renewal', '/auth/refresh', (service: AuthService) => service.runRefreshOnce(), { ok: false, status: null }],
  ] as const)('%s that gets no reply within its limit fails as without a network and keeps the login', async (_, path, call, expected) => {
    const pair = await session.backend.issueTokens();
    const service = limitedService(pair);
    await session.backend.fault({ path, delayMs: STALL_MS });
    const startedAt = Date.now();
    const result = await call(service);
    expect(Date.now() - startedAt).toBeLessThan(STALL_MS);
    if (expected === null) expect(result).toBeNull();
    else expect(result).toMatchObject(expected);
    expect(session.store.state.access_token).toBe(pair.access_token);
    expect(session.store.state.refresh_token).toBe(pair.refresh_token);
    // The stand-in answers the stalled request later and records it then: that must happen in
    // this test, not in the next one's record.
    await untilReal(async () => (await session.backend.requests()).some((request) => request.path === path), 'the stalled request answered', STALL_MS * 3);
  });

  it('the limits the page uses: a few seconds for the user check, longer for a rewrite, far longer for a renewal\'s request than its callers wait', () => {
    expect(REQUEST_LIMITS).toEqual({
      userInfoMs: 5000,
      refreshMs: 120_000,
      refreshWaitMs: 10_000,
      transformMs: 15_000,
      otherMs: 10_000,
    });
  });

  // The backend spends the refresh token when it processes the request, however late: the
  // reply of a renewal its callers stopped waiting for is the only way to keep the login.
  it('keeps the pair of a renewal answered after its callers stopped waiting, and never sends the refresh token twice', async () => {
    const { pair } = await expiredLogin();
    const service = new AuthService(session.backend.url, { refreshMs: 20_000, refreshWaitMs: 300 });
    await session.backend.fault({ path: '/auth/refresh', delayMs: 1500 });
    expect(await service.runRefreshOnce()).toEqual({ ok: false, status: null, body: null });
    expect(await service.runRefreshOnce()).toEqual({ ok: false, status: null, body: null });
    // The page gives up on the session meanwhile: the late reply is waited for, and it keeps the login.
    expect(await service.endLostSession()).toBe(false);
    expect(session.store.state.access_token).not.toBe(pair.access_token);
    expect(session.store.state.refresh_token).not.toBe(pair.refresh_token);
    expect((await session.backend.requests()).filter((request) => request.path === '/auth/refresh')).toHaveLength(1);
    expect(session.bridge.callsOf('logout_cmd')).toHaveLength(0);
  });

  it('clears the native session when the page gives up on it and no renewal brings it back', async () => {
    const { service } = await expiredLogin();
    await session.backend.fault({ path: '/auth/refresh', status: 401 });
    expect(await service.runRefreshOnce()).toMatchObject({ ok: false, status: 401 });
    expect(await service.endLostSession()).toBe(true);
    expect(session.store.state).toMatchObject({ access_token: null, refresh_token: null, user: null });
  });

  it.each([
    [408, false],
    [429, false],
    [503, false],
    [400, true],
    [403, true],
  ])('a user check whose token renewal is answered %i logs out: %s', async (status, loggedOut) => {
    const { pair, service } = await expiredLogin();
    await session.backend.fault({ path: '/auth/refresh', status });
    expect(await service.fetchUserInfo()).toBeNull();
    expect(session.store.state.access_token).toBe(loggedOut ? null : pair.access_token);
  });

  it.each([
    ['408 three times: the backend may answer later', [408, 408, 408], 'unavailable'],
    ['429 three times: the same', [429, 429, 429], 'unavailable'],
    ['two 401 in a row: refused', [401, 401], 'refused'],
    ['a 400: refused', [429, 500, 400], 'refused'],
  ] as const)('the renewal with retries after %s', async (_, statuses, outcome) => {
    const { pair, service } = await expiredLogin();
    for (const status of statuses) await session.backend.fault({ path: '/auth/refresh', status });
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      const renewal = service.renewWithRetry(3);
      // The waits between attempts run on the fake clock; the requests on real time.
      await untilReal(async () => {
        await vi.advanceTimersByTimeAsync(1000);
        return (await session.backend.requests()).length >= statuses.length;
      }, 'every attempt', 20_000);
      expect(await renewal).toBe(outcome);
    } finally {
      vi.useRealTimers();
    }
    expect(session.store.state.access_token).toBe(pair.access_token);
  });
});
