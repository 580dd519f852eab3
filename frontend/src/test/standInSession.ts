// Shared set-up for tests of the session service against the real stand-in backend: one
// backend for the test file, reset before each test; a fake bridge with a fake native
// session store; and the page's error lines collected.
import { afterAll, afterEach, beforeAll, beforeEach, vi } from 'vitest';
import type { AuthState } from '../bridge/types';
import { AuthService } from '../session/authService';
import { type FakeBridge, installFakeBridge } from './fakeBridge';
import { type FakeSessionStore, installFakeSessionStore } from './fakeSessionStore';
import { StandInBackend, type TokenPair } from './standInBackend';

export interface StandInSession {
  backend: StandInBackend;
  bridge: FakeBridge;
  store: FakeSessionStore;
  /** Every error-level console entry, with its values. */
  errors: unknown[][];
  /** The texts of the error lines. */
  lines(): string[];
  /** A service whose native store holds the given pair and state. */
  serviceWith(pair: Partial<TokenPair> | null, state?: Partial<AuthState>): AuthService;
  /** A fresh login issued by the backend. */
  loggedIn(state?: Partial<AuthState>): Promise<{ pair: TokenPair; service: AuthService }>;
  /** A login whose access token has expired while its refresh token is still good. */
  expiredLogin(): Promise<{ pair: TokenPair; service: AuthService }>;
  /** The backend's record as "METHOD path status" lines. */
  paths(): Promise<string[]>;
}

export function useStandInSession(): StandInSession {
  const session = { errors: [] as unknown[][] } as StandInSession;

  beforeAll(async () => {
    session.backend = await StandInBackend.start();
  });
  afterAll(async () => {
    await session.backend.stop();
  });
  beforeEach(async () => {
    await session.backend.reset();
    session.bridge = installFakeBridge();
    session.errors = [];
    vi.spyOn(console, 'error').mockImplementation((...values: unknown[]) => void session.errors.push(values));
  });
  afterEach(() => {
    session.bridge.uninstall();
    vi.restoreAllMocks();
  });

  session.lines = () => session.errors.map((values) => String(values[0]));
  session.serviceWith = (pair, state = {}) => {
    session.store = installFakeSessionStore(session.bridge, {
      access_token: pair?.access_token ?? null,
      refresh_token: pair?.refresh_token ?? null,
      ...state,
    });
    return new AuthService(session.backend.url);
  };
  session.loggedIn = async (state = {}) => {
    const pair = await session.backend.issueTokens();
    return { pair, service: session.serviceWith(pair, state) };
  };
  session.expiredLogin = async () => {
    const pair = await session.backend.issueTokens({ accessTokenTtlSeconds: -1 });
    return { pair, service: session.serviceWith(pair) };
  };
  session.paths = async () =>
    (await session.backend.requests()).map((request) => `${request.method} ${request.path} ${request.status ?? '-'}`);
  return session;
}
