// The backend operations of the session service against the real stand-in backend.
import { describe, expect, it } from 'vitest';
import { useStandInSession } from '../test/standInSession';
import type { AuthService } from './authService';

const session = useStandInSession();
const { lines, serviceWith, loggedIn, expiredLogin, paths } = session;

const TEST_USER = { id: 'user-test-0001', email: 'test.user@example.com', name: 'Test User', profileImage: null };

describe('headers', () => {
  it('sends the bearer alone to "/auth/me" and "/styles", and with the JSON content type elsewhere', async () => {
    const { service } = await loggedIn();
    await service.fetchUserInfo();
    await service.fetchStyles();
    await service.fetchRagConfig();
    await service.fetchGeminiStores();
    await service.setDefaultGeminiStore('fileSearchStores/team-handbook-7f3a');
    await service.fetchProjects();
    await service.transformText('hello', 'style-professional');
    const requests = await session.backend.requests();
    expect(requests.map((request) => [request.path, request.bearer.state, request.contentType, request.status])).toEqual([
      ['/auth/me', 'valid', null, 200],
      ['/styles', 'valid', null, 200],
      ['/settings/rag-config', 'valid', 'application/json', 200],
      ['/documents-debug/gemini/stores', 'valid', 'application/json', 200],
      ['/documents-debug/gemini/stores/team-handbook-7f3a/set-default', 'valid', 'application/json', 200],
      ['/projects', 'valid', 'application/json', 200],
      ['/ai/transform', 'valid', 'application/json', 200],
    ]);
  });

  it('no bearer operation sends anything without a stored access token', async () => {
    const service = serviceWith({ refresh_token: 'refresh-token-only' });
    expect(await service.fetchUserInfo()).toBeNull();
    expect(await service.fetchStyles()).toEqual([]);
    expect(await service.fetchRagConfig()).toBeNull();
    expect(await service.fetchGeminiStores()).toEqual([]);
    expect(await service.setDefaultGeminiStore('fileSearchStores/x')).toBe(false);
    expect(await service.fetchProjects()).toEqual([]);
    expect(await service.transformText('hello', 'style-professional')).toEqual({ text: 'hello' });
    expect(await session.backend.requests()).toEqual([]);
  });
});

describe('fetchUserInfo', () => {
  it('saves the user with exactly its four keys', async () => {
    await session.backend.control('PUT', '/fixtures', {
      user: { id: 'u-2', email: 'b@example.com', profileImage: 'https://example.com/b.png', plan: 'pro' },
    });
    const { service } = await loggedIn();
    const user = { id: 'u-2', email: 'b@example.com', name: null, profileImage: 'https://example.com/b.png' };
    expect(await service.fetchUserInfo()).toEqual(user);
    expect(session.bridge.callsOf('save_user_cmd')).toEqual([{ user }]);
  });

  it('cures a 401 with one renewal and a retry under the new token', async () => {
    const { pair, service } = await expiredLogin();
    expect(await service.fetchUserInfo()).toEqual(TEST_USER);
    const requests = await session.backend.requests();
    expect(requests.map((request) => `${request.path} ${request.status} ${request.bearer.state}`)).toEqual([
      '/auth/me 401 expired',
      '/auth/refresh 200 none',
      '/auth/me 200 valid',
    ]);
    expect(requests[0].bearer.fingerprint).not.toBe(requests[2].bearer.fingerprint);
    expect(session.store.state.access_token).not.toBe(pair.access_token);
    expect(lines()).toEqual(['[AuthService] API error:']);
    expect(session.errors[0].slice(1, 3)).toEqual([401, 'Unauthorized']);
  });

  it.each([
    ['the backend refuses the renewal', { path: '/auth/refresh', status: 401 }],
    ['the retry answers 403', { path: '/auth/me', status: 403, skip: 1 }],
    ['the retry answers 401', { path: '/auth/me', status: 401, skip: 1 }],
  ])('logs out when %s', async (_what, fault) => {
    const { service } = await expiredLogin();
    await session.backend.fault(fault);
    expect(await service.fetchUserInfo()).toBeNull();
    expect(session.bridge.callsOf('logout_cmd')).toHaveLength(1);
    expect(session.store.state.access_token).toBeNull();
    expect(session.store.state.refresh_token).toBeNull();
  });

  it.each([
    ['a reply of 500', [{ path: '/auth/me', status: 500 }], ['GET /auth/me 500']],
    ['a renewal answered 500', [{ path: '/auth/refresh', status: 500 }], null],
    ['a renewal without a reply', [{ path: '/auth/refresh', drop: true }], null],
  ])('keeps the login and answers null after %s', async (_what, faults, expectedPaths) => {
    const { pair, service } = faults[0].path === '/auth/me' ? await loggedIn() : await expiredLogin();
    for (const fault of faults) await session.backend.fault(fault);
    expect(await service.fetchUserInfo()).toBeNull();
    expect(session.bridge.callsOf('logout_cmd')).toEqual([]);
    expect(session.store.state.access_token).toBe(pair.access_token);
    if (expectedPaths) expect(await paths()).toEqual(expectedPaths);
  });

  it('keeps the login when the retry after a renewal answers 500', async () => {
    const { service } = await expiredLogin();
    await session.backend.fault({ path: '/auth/me', status: 500, skip: 1 });
    expect(await service.fetchUserInfo()).toBeNull();
    expect(session.bridge.callsOf('logout_cmd')).toEqual([]);
    expect(session.store.state.refresh_token).not.toBeNull();
    expect(await paths()).toEqual(['GET /auth/me 401', 'POST /auth/refresh 200', 'GET /auth/me 500']);
  });

  it('writes the body excerpt of a failed reply, cut at 500 characters', async () => {
    const { service } = await loggedIn();
    await session.backend.fault({ path: '/auth/me', status: 502, rawBody: 'x'.repeat(600) });
    expect(await service.fetchUserInfo()).toBeNull();
    expect(session.errors).toEqual([['[AuthService] API error:', 502, 'Bad Gateway', 'x'.repeat(500)]]);
  });

  it('writes three lines when no reply comes', async () => {
    const { service } = await loggedIn();
    await session.backend.fault({ path: '/auth/me', drop: true });
    expect(await service.fetchUserInfo()).toBeNull();
    expect(lines()).toEqual([
      '[AuthService] Network error during fetch:',
      '[AuthService] This is likely a CORS or connectivity issue',
      '[AuthService] Check if the backend is running and CORS is configured',
    ]);
  });

  it.each([
    ['a reply without an email', { status: 200, body: { id: 'u-1' } }],
    ['a reply that is not JSON', { status: 200, rawBody: '{"id":' }],
  ])('answers null for %s', async (_what, fault) => {
    const { service } = await loggedIn();
    await session.backend.fault({ path: '/auth/me', ...fault });
    expect(await service.fetchUserInfo()).toBeNull();
    expect(lines()).toEqual(['[AuthService] Unexpected error in fetchUserInfo:']);
    expect(session.store.state.user).toBeNull();
  });
});

describe('fetchStyles', () => {
  const style = (id: string, extra: Record<string, unknown> = {}) => ({
    id,
    name: id,
    prompt: `Rewrite as ${id}.`,
    isDefault: false,
    isSystemTemplate: true,
    ...extra,
  });

  it('hands the native side the visible styles with all their keys', async () => {
    await session.backend.control('PUT', '/fixtures', {
      styles: [style('a', { isHidden: false, color: 'blue' }), style('b', { isHidden: true }), style('c')],
    });
    const { service } = await loggedIn();
    const visible = [style('a', { isHidden: false, color: 'blue' }), style('c')];
    expect(await service.fetchStyles()).toEqual(visible);
    expect(session.bridge.callsOf('set_styles_cmd')).toEqual([{ styles: visible }]);
  });

  it('leaves the native list alone when a record is refused there', async () => {
    const { prompt: _dropped, ...withoutPrompt } = style('b');
    await session.backend.control('PUT', '/fixtures', { styles: [style('a'), withoutPrompt] });
    const { service } = await loggedIn({ styles: [style('old')] });
    expect(await service.fetchStyles()).toEqual([]);
    expect(lines()).toEqual(['[AuthService] Failed to fetch styles:']);
    expect(session.store.state.styles).toEqual([style('old')]);
  });

  it.each([
    ['a reply that is not a list', { status: 200, body: { styles: [] } }, ['[AuthService] Failed to fetch styles:']],
    ['a reply of 500', { status: 500, rawBody: 'down' }, ['[AuthService] Failed to fetch styles:']],
  ])('answers an empty list for %s', async (_what, fault, expectedLines) => {
    const { service } = await loggedIn();
    await session.backend.fault({ path: '/styles', ...fault });
    expect(await service.fetchStyles()).toEqual([]);
    expect(lines()).toEqual(expectedLines);
    expect(session.bridge.callsOf('set_styles_cmd')).toEqual([]);
  });

  it('writes status, status text and body of a failed reply', async () => {
    const { service } = await loggedIn();
    await session.backend.fault({ path: '/styles', status: 500, rawBody: 'down' });
    await service.fetchStyles();
    expect(session.errors).toEqual([['[AuthService] Failed to fetch styles:', 500, 'Internal Server Error', 'down']]);
  });

  it('renews and retries after a 401 and leaves the tokens alone when that fails', async () => {
    const { service } = await expiredLogin();
    expect((await service.fetchStyles()).length).toBe(3);

    const expired = await expiredLogin();
    await session.backend.fault({ path: '/auth/refresh', status: 401 });
    expect(await expired.service.fetchStyles()).toEqual([]);
    expect(session.store.state.access_token).toBe(expired.pair.access_token);
    expect(session.bridge.callsOf('logout_cmd')).toEqual([]);
  });
});

describe('retrieval settings, stores and projects', () => {
  it('fetchRagConfig answers the reply unchanged, or null with the status written', async () => {
    const { service } = await loggedIn();
    expect(await service.fetchRagConfig()).toEqual({
      ragEmbeddingProvider: 'gemini',
      isGeminiFileSearch: true,
      hasGeminiStore: true,
      ragStatus: 'ready',
      geminiFileSearchStoreName: 'fileSearchStores/team-handbook-7f3a',
    });
    await session.backend.fault({ path: '/settings/rag-config', status: 500 });
    expect(await service.fetchRagConfig()).toBeNull();
    expect(session.errors).toEqual([['[AuthService] Failed to fetch RAG config:', 500]]);
    await session.backend.fault({ path: '/settings/rag-config', status: 200, rawBody: 'nope' });
    expect(await service.fetchRagConfig()).toBeNull();
    expect(session.errors[1][0]).toBe('[AuthService] Error fetching RAG config:');
  });

  it.each([
    ['a list', { status: 200, body: { stores: [{ name: 'fileSearchStores/s', activeDocuments: 1 }] } }, [{ name: 'fileSearchStores/s', activeDocuments: 1 }]],
    ['both stores and error', { status: 200, body: { stores: [{ name: 'fileSearchStores/s' }], error: 'listing failed' } }, []],
    ['stores null', { status: 200, body: { stores: null } }, []],
    ['a 500', { status: 500 }, []],
  ])('fetchGeminiStores with %s', async (_what, fault, expected) => {
    const { service } = await loggedIn();
    await session.backend.fault({ path: '/documents-debug/gemini/stores', ...fault });
    expect(await service.fetchGeminiStores()).toEqual(expected);
  });

  it.each([
    ['the prefix and an id with a blank', 'fileSearchStores/my store', '/documents-debug/gemini/stores/my%20store/set-default'],
    ['a name without the prefix', 'team/handbook', '/documents-debug/gemini/stores/team%2Fhandbook/set-default'],
  ])('setDefaultGeminiStore posts to the id of %s', async (_what, name, path) => {
    const { service } = await loggedIn();
    await session.backend.fault({ path, status: 200, body: { success: true, storeName: name } });
    expect(await service.setDefaultGeminiStore(name)).toBe(true);
    const [request] = await session.backend.requests();
    expect([request.method, request.path, request.body ?? null]).toEqual(['POST', path, null]);
  });

  it.each([
    ['success as the text true', { status: 200, body: { success: 'true' } }, []],
    ['an unknown store', null, ['[AuthService] Failed to set default Gemini store:']],
    ['a reply that is not JSON', { status: 200, rawBody: '<html>' }, ['[AuthService] Error setting default Gemini store:']],
  ])('setDefaultGeminiStore answers false for %s', async (_what, fault, expectedLines) => {
    const { service } = await loggedIn();
    const path = '/documents-debug/gemini/stores/nowhere/set-default';
    if (fault) await session.backend.fault({ path, ...fault });
    expect(await service.setDefaultGeminiStore('fileSearchStores/nowhere')).toBe(false);
    expect(lines()).toEqual(expectedLines);
  });

  it('fetchProjects answers the list, or an empty list with the status written', async () => {
    const { service } = await loggedIn();
    expect(await service.fetchProjects()).toEqual([
      { id: 'project-website', name: 'Website relaunch' },
      { id: 'project-support', name: 'Support inbox' },
    ]);
    await session.backend.fault({ path: '/projects', status: 403 });
    expect(await service.fetchProjects()).toEqual([]);
    expect(session.errors).toEqual([['[AuthService] Failed to fetch projects:', 403]]);
    await session.backend.fault({ path: '/projects', drop: true });
    expect(await service.fetchProjects()).toEqual([]);
    expect(session.errors[1][0]).toBe('[AuthService] Error fetching projects:');
  });
});

describe('transformText', () => {
  type Args = Parameters<AuthService['transformText']>;

  it.each<[string, Args, Record<string, unknown>]>([
    [
      'English, no retrieval, a project',
      ['hello', 'style-professional', false, 'project-website', 'en'],
      { transcript: 'hello', styleId: 'style-professional' },
    ],
    [
      'Polish with retrieval and no project',
      ['hello', 'style-professional', true, null, 'pl'],
      { transcript: 'hello', styleId: 'style-professional', language: 'pl', useRag: true },
    ],
    [
      'everything',
      ['hello', 'style-friendly', true, 'project-support', 'de', 'Dear Ann', { type: 'email', platform: 'gmail' }],
      {
        transcript: 'hello',
        styleId: 'style-friendly',
        language: 'de',
        useRag: true,
        projectId: 'project-support',
        contextText: 'Dear Ann',
        context: { type: 'email', platform: 'gmail' },
      },
    ],
    [
      'a context without a type and an empty context text',
      ['hello', 'style-professional', false, null, null, '', { type: '' }],
      { transcript: 'hello', styleId: 'style-professional' },
    ],
    [
      'a context of type only',
      ['hello', 'style-professional', false, null, 'en', null, { type: 'email' }],
      { transcript: 'hello', styleId: 'style-professional', context: { type: 'email' } },
    ],
  ])('sends the body keys in order for %s', async (_what, args, body) => {
    const { service } = await loggedIn();
    const result = await service.transformText(...args);
    const [request] = await session.backend.requests();
    expect(JSON.stringify(request.body)).toBe(JSON.stringify(body));
    expect(result.text).toBe(`[${args[1] === 'style-friendly' ? 'Friendly' : 'Professional'}] hello`);
    expect(result).toMatchObject({ provider: 'stand-in', model: 'stand-in-echo-1' });
  });

  it('sends nothing without a style', async () => {
    const { service } = await loggedIn();
    expect(await service.transformText('hello', null)).toEqual({ text: 'hello' });
    expect(await service.transformText('hello', '')).toEqual({ text: 'hello' });
    expect(await session.backend.requests()).toEqual([]);
  });

  it.each([
    ['a 500', { status: 500 }, [['[AuthService] Transform failed:', 500]]],
    ['a success without text', { status: 200, body: { styleName: 'Professional' } }, null],
    ['a success that is not JSON', { status: 200, rawBody: 'rewritten' }, null],
    ['no reply', { drop: true }, null],
  ])('gives the transcript back after %s', async (_what, fault, expectedErrors) => {
    const { service } = await loggedIn();
    await session.backend.fault({ path: '/ai/transform', ...fault });
    expect(await service.transformText('keep me', 'style-professional')).toEqual({ text: 'keep me' });
    if (expectedErrors) expect(session.errors).toEqual(expectedErrors);
    else expect(lines()).toEqual(['[AuthService] Transform error:']);
  });

  it('retries a 401 once with the same body and the new token', async () => {
    const { service } = await expiredLogin();
    const result = await service.transformText('hello', 'style-professional', true, 'project-website', 'fr');
    expect(result.text).toBe('[Professional] hello');
    const requests = await session.backend.requests();
    expect(requests.map((request) => `${request.path} ${request.status}`)).toEqual([
      '/ai/transform 401',
      '/auth/refresh 200',
      '/ai/transform 200',
    ]);
    expect(JSON.stringify(requests[2].body)).toBe(JSON.stringify(requests[0].body));
  });
});

describe('overlapping 401s', () => {
  it('share one renewal, after which each operation sends its own retry', async () => {
    const { service } = await expiredLogin();
    // The renewal is slow, so every operation's 401 arrives while it runs.
    await session.backend.fault({ path: '/auth/refresh', delayMs: 300 });
    const [user, styles, projects] = await Promise.all([
      service.fetchUserInfo(),
      service.fetchStyles(),
      service.fetchProjects(),
    ]);
    expect(user).toEqual(TEST_USER);
    expect(styles).toHaveLength(3);
    expect(projects).toHaveLength(2);
    const record = await paths();
    expect(record.filter((line) => line.includes('/auth/refresh'))).toEqual(['POST /auth/refresh 200']);
    expect(record.filter((line) => line.endsWith(' 200')).length).toBe(4);
  });
});
