import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { startServer } from '../src/start-server.js';
import { startTestServer } from './helpers.js';

/** @param {import('./helpers.js').TestBackend} backend */
async function loggedIn(backend) {
  const { access_token } = await backend.issueTokens();
  return access_token;
}

describe('account data', () => {
  test('user, styles, projects, stores and retrieval settings come in the shapes the page reads', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    const get = async (/** @type {string} */ path) => {
      const response = await backend.fetch(path, { token });
      assert.equal(response.status, 200, path);
      assert.match(response.headers.get('content-type') ?? '', /^application\/json/);
      return response.json();
    };

    const user = await get('/auth/me');
    assert.equal(typeof user.id, 'string');
    assert.equal(typeof user.email, 'string');

    const styles = await get('/styles');
    assert.ok(Array.isArray(styles) && styles.length >= 3);
    for (const style of styles) {
      for (const key of ['id', 'name', 'prompt']) assert.equal(typeof style[key], 'string', `${style.id}.${key}`);
      for (const key of ['isDefault', 'isSystemTemplate']) assert.equal(typeof style[key], 'boolean', `${style.id}.${key}`);
    }
    assert.equal(styles.filter((style) => style.isDefault).length, 1, 'one default style');
    assert.ok(styles.some((style) => style.isHidden === true), 'a hidden style for the page to filter out');

    const projects = await get('/projects');
    assert.ok(projects.length > 0 && projects.every((p) => typeof p.id === 'string' && typeof p.name === 'string'));

    const { stores, error } = await get('/documents-debug/gemini/stores');
    assert.equal(error, undefined);
    assert.ok(stores.every((s) => s.name.startsWith('fileSearchStores/') && typeof s.activeDocuments === 'number'));

    const ragConfig = await get('/settings/rag-config');
    assert.equal(typeof ragConfig.isGeminiFileSearch, 'boolean');
    assert.equal(typeof ragConfig.hasGeminiStore, 'boolean');
    assert.equal(typeof ragConfig.ragEmbeddingProvider, 'string');
    assert.equal(typeof ragConfig.ragStatus, 'string');
  });

  test('set-default takes the percent-encoded store id and changes the retrieval settings', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    await backend.control('PUT', '/fixtures', {
      geminiStores: [{ name: 'fileSearchStores/my notes', displayName: 'My notes', activeDocuments: 1 }],
      ragConfig: { ragEmbeddingProvider: 'gemini', isGeminiFileSearch: true, hasGeminiStore: false, ragStatus: 'ready' },
    });

    const response = await backend.fetch('/documents-debug/gemini/stores/my%20notes/set-default', {
      method: 'POST',
      token,
      headers: { 'Content-Type': 'application/json' },
    });
    assert.equal(response.status, 200);
    assert.deepEqual(await response.json(), { success: true, storeName: 'fileSearchStores/my notes' });

    const ragConfig = await (await backend.fetch('/settings/rag-config', { token })).json();
    assert.equal(ragConfig.hasGeminiStore, true);
    assert.equal(ragConfig.geminiFileSearchStoreName, 'fileSearchStores/my notes');

    const unknown = await backend.fetch('/documents-debug/gemini/stores/nope/set-default', { method: 'POST', token });
    assert.equal(unknown.status, 404);
    assert.equal((await unknown.json()).success, false);
  });
});

describe('/ai/transform', () => {
  test('marks the text with the style name and echoes what it received', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    const request = {
      transcript: 'see you at noon',
      styleId: 'style-friendly',
      language: 'pl',
      useRag: true,
      projectId: 'project-website',
      contextText: 'Subject: Lunch\nMessage excerpt:\nAre you free?',
      context: { type: 'email' },
    };
    const response = await backend.fetch('/ai/transform', { method: 'POST', token, json: request });
    assert.equal(response.status, 200);
    const result = await response.json();
    assert.equal(result.text, '[Friendly] see you at noon');
    assert.equal(result.styleName, 'Friendly');
    assert.equal(typeof result.provider, 'string');
    assert.equal(typeof result.model, 'string');
    assert.equal(result.ragUsed, true, 'the default settings have a knowledge store in use');
    assert.deepEqual(result.received, request);

    const record = await backend.record();
    const recorded = record.requests.find((r) => r.path === '/ai/transform');
    assert.deepEqual(Object.keys(recorded.body), Object.keys(request), 'key order as sent');
  });

  test('uses retrieval only when asked for it', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    const response = await backend.fetch('/ai/transform', { method: 'POST', token, json: { transcript: 'hi', styleId: 'style-professional' } });
    const result = await response.json();
    assert.equal(result.ragUsed, false);
    assert.equal(result.text, '[Professional] hi');
  });

  test('refuses malformed requests with a clear error', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    const cases = [
      { name: 'unknown style', json: { transcript: 'hi', styleId: 'style-nope' }, status: 404 },
      { name: 'no transcript', json: { styleId: 'style-friendly' }, status: 400 },
      { name: 'blank transcript', json: { transcript: '  ', styleId: 'style-friendly' }, status: 400 },
      { name: 'no style', json: { transcript: 'hi' }, status: 400 },
      { name: 'useRag not a bool', json: { transcript: 'hi', styleId: 'style-friendly', useRag: 'true' }, status: 400 },
      { name: 'context without type', json: { transcript: 'hi', styleId: 'style-friendly', context: { platform: 'slack' } }, status: 400 },
      { name: 'array body', json: ['hi'], status: 400 },
    ];
    for (const { name, json, status } of cases) {
      const response = await backend.fetch('/ai/transform', { method: 'POST', token, json });
      assert.equal(response.status, status, name);
      const body = await response.json();
      assert.equal(typeof body.message, 'string', name);
    }
  });
});

describe('CORS', () => {
  test('preflights are answered for the configured origins only', async (t) => {
    const backend = await startTestServer(t);
    const cases = [
      { origin: 'hostra://localhost', allowed: true },
      { origin: 'http://localhost:1420', allowed: true },
      { origin: 'http://localhost:1421', allowed: false },
      { origin: 'https://evil.example', allowed: false },
    ];
    for (const { origin, allowed } of cases) {
      const response = await backend.fetch('/ai/transform', {
        method: 'OPTIONS',
        headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'authorization,content-type' },
      });
      if (allowed) {
        assert.equal(response.status, 204, origin);
        assert.equal(response.headers.get('access-control-allow-origin'), origin);
        const allowHeaders = (response.headers.get('access-control-allow-headers') ?? '').toLowerCase().split(/,\s*/);
        assert.ok(allowHeaders.includes('authorization') && allowHeaders.includes('content-type'), origin);
        assert.match(response.headers.get('access-control-allow-methods') ?? '', /\bPOST\b/);
      } else {
        assert.equal(response.status, 403, origin);
        assert.equal(response.headers.get('access-control-allow-origin'), null, origin);
      }
    }
  });

  test('replies carry the allow-origin header for an allowed origin, errors included', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    const ok = await backend.fetch('/styles', { token, headers: { Origin: 'hostra://localhost' } });
    assert.equal(ok.headers.get('access-control-allow-origin'), 'hostra://localhost');
    assert.match(ok.headers.get('vary') ?? '', /Origin/);

    const refused = await backend.fetch('/styles', { headers: { Origin: 'hostra://localhost' } });
    assert.equal(refused.status, 401);
    assert.equal(refused.headers.get('access-control-allow-origin'), 'hostra://localhost', 'the page must be able to read a 401');

    const foreign = await backend.fetch('/styles', { token, headers: { Origin: 'https://evil.example' } });
    assert.equal(foreign.headers.get('access-control-allow-origin'), null);
  });

  test('configured origins replace the default ones', async (t) => {
    const backend = await startTestServer(t, { allowedOrigins: ['http://127.0.0.1:5173'] });
    const preflight = (/** @type {string} */ origin) =>
      backend.fetch('/auth/me', { method: 'OPTIONS', headers: { Origin: origin, 'Access-Control-Request-Method': 'GET' } });
    assert.equal((await preflight('http://127.0.0.1:5173')).status, 204);
    assert.equal((await preflight('hostra://localhost')).status, 403);
  });
});

describe('browser login', () => {
  test('the login page offers the test sign-in and refuses other flows', async (t) => {
    const backend = await startTestServer(t);
    const page = await backend.fetch('/auth/google?state=desktop');
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type') ?? '', /^text\/html/);
    const html = await page.text();
    assert.match(html, /Sign in as test user/);
    assert.match(html, /<form method="post" action="\/auth\/google\/test-login">/);

    assert.equal((await backend.fetch('/auth/google')).status, 400);
    assert.equal((await backend.fetch('/auth/google?state=web')).status, 400);
  });

  test('signing in redirects to the login link with working tokens', async (t) => {
    const backend = await startTestServer(t);
    const response = await backend.fetch('/auth/google/test-login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'state=desktop&outcome=approve',
    });
    assert.equal(response.status, 303);
    const location = new URL(response.headers.get('location') ?? '');
    assert.equal(`${location.protocol}//${location.host}${location.pathname}`, 'quillmarch://auth/callback');
    const accessToken = location.searchParams.get('access_token') ?? '';
    const refreshToken = location.searchParams.get('refresh_token') ?? '';
    assert.equal((await backend.fetch('/auth/me', { token: accessToken })).status, 200);
    const refresh = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken } });
    assert.equal(refresh.status, 200);
  });

  test('the error button redirects to the login link with error and description', async (t) => {
    const backend = await startTestServer(t);
    const response = await backend.fetch('/auth/google/test-login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'state=desktop&outcome=deny',
    });
    assert.equal(response.status, 303);
    const location = new URL(response.headers.get('location') ?? '');
    assert.equal(location.searchParams.get('error'), 'access_denied');
    assert.equal(location.searchParams.get('error_description'), 'The test user cancelled the sign-in.');
    assert.equal(location.searchParams.get('access_token'), null);
  });

  test('a sign-in form without the desktop state or with another body type issues nothing', async (t) => {
    const backend = await startTestServer(t);
    const noState = await backend.fetch('/auth/google/test-login', {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: 'outcome=approve',
    });
    assert.equal(noState.status, 400);
    assert.equal(noState.headers.get('location'), null);
    const json = await backend.fetch('/auth/google/test-login', { method: 'POST', json: { state: 'desktop', outcome: 'approve' } });
    assert.equal(json.status, 415);
  });
});

describe('routing', () => {
  test('unknown paths are 404 and wrong methods 405', async (t) => {
    const backend = await startTestServer(t);
    assert.equal((await backend.fetch('/nope')).status, 404);
    const wrongMethod = await backend.fetch('/auth/refresh');
    assert.equal(wrongMethod.status, 405);
    assert.equal(wrongMethod.headers.get('allow'), 'POST');
  });
});

describe('test control', () => {
  test('is not served unless asked for', async (t) => {
    const server = await startServer({ host: '127.0.0.1', port: 0 });
    t.after(() => server.close());
    for (const [method, path] of [['GET', '/__control/record'], ['POST', '/__control/tokens'], ['POST', '/__control/reset']]) {
      const response = await fetch(`${server.url}${path}`, { method });
      assert.equal(response.status, 404, `${method} ${path}`);
    }
  });

  test('refuses requests from web pages', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    for (const origin of ['hostra://localhost', 'https://evil.example']) {
      const response = await backend.fetch('/__control/reset', { method: 'POST', headers: { Origin: origin } });
      assert.equal(response.status, 403, origin);
    }
    assert.equal((await backend.fetch('/auth/me', { token })).status, 200, 'nothing was reset');
  });

  test('faults replace the next matching replies, then the real ones return', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    await backend.control('POST', '/faults', { method: 'GET', path: '/auth/me', status: 500, times: 2 });
    await backend.control('POST', '/faults', { path: '/documents-debug/gemini/stores', status: 200, body: { stores: [], error: 'listing failed' } });

    assert.equal((await backend.fetch('/auth/me', { token })).status, 500);
    assert.equal((await backend.fetch('/auth/me', { token })).status, 500);
    assert.equal((await backend.fetch('/auth/me', { token })).status, 200);
    assert.deepEqual(await (await backend.fetch('/documents-debug/gemini/stores', { token })).json(), { stores: [], error: 'listing failed' });
    assert.ok(Array.isArray((await (await backend.fetch('/documents-debug/gemini/stores', { token })).json()).stores));

    const record = await backend.record();
    assert.deepEqual(
      record.requests.filter((r) => r.path === '/auth/me').map((r) => [r.status, r.fault === true]),
      [[500, true], [500, true], [200, false]],
    );
  });

  test('faults can send a body that is not JSON, drop the connection, or delay the real reply', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    await backend.control('POST', '/faults', { path: '/styles', status: 200, rawBody: '<html>gateway</html>' });
    await backend.control('POST', '/faults', { path: '/projects', drop: true });
    await backend.control('POST', '/faults', { path: '/auth/me', delayMs: 300 });
    await backend.control('POST', '/faults', { path: '/settings/rag-config', status: 403, skip: 1 });

    const raw = await backend.fetch('/styles', { token });
    assert.equal(raw.status, 200);
    assert.match(raw.headers.get('content-type') ?? '', /application\/json/);
    assert.equal(await raw.text(), '<html>gateway</html>');
    await assert.rejects(backend.fetch('/projects', { token }), 'a dropped connection gives no reply');

    const started = Date.now();
    const delayed = await backend.fetch('/auth/me', { token });
    assert.ok(Date.now() - started >= 290, 'the reply waited');
    assert.equal(delayed.status, 200, 'a delay keeps the real reply');
    assert.equal((await delayed.json()).email, 'test.user@example.com');
    assert.equal((await backend.fetch('/settings/rag-config', { token })).status, 200, 'a skipped request passes');
    assert.equal((await backend.fetch('/settings/rag-config', { token })).status, 403);
    assert.equal((await backend.fetch('/settings/rag-config', { token })).status, 200);

    const record = await backend.record();
    assert.deepEqual(
      record.requests.map((r) => [r.path, r.status ?? null, r.dropped === true]),
      [
        ['/styles', 200, false],
        ['/projects', null, true],
        ['/auth/me', 200, false],
        ['/settings/rag-config', 200, false],
        ['/settings/rag-config', 403, false],
        ['/settings/rag-config', 200, false],
      ],
    );
  });

  test('the record tells bearer and content type apart, also for faults, and can be cleared alone', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    await backend.control('POST', '/faults', { path: '/ai/transform', status: 500 });
    await backend.fetch('/ai/transform', { method: 'POST', token, json: { transcript: 'x', styleId: 'style-professional' } });
    await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken: 'nope' } });
    await backend.fetch('/styles', { token });

    const record = await backend.record();
    assert.deepEqual(
      record.requests.map((r) => [r.path, r.bearer.state, r.contentType, r.fault === true]),
      [
        ['/ai/transform', 'valid', 'application/json', true],
        ['/auth/refresh', 'none', 'application/json', false],
        ['/styles', 'valid', null, false],
      ],
    );
    assert.deepEqual(record.requests[0].body, { transcript: 'x', styleId: 'style-professional' });

    await backend.control('DELETE', '/record');
    assert.deepEqual((await backend.record()).requests, []);
    assert.equal((await backend.fetch('/auth/me', { token })).status, 200, 'still logged in');
  });

  test('the refresh reply takes the configured shape', async (t) => {
    const backend = await startTestServer(t);
    const cases = [
      { shape: 'snake', keys: ['access_token', 'refresh_token', 'expires_in', 'token_type'], refreshSpent: true },
      { shape: 'camel', keys: ['accessToken', 'refreshToken', 'expiresIn', 'tokenType'], refreshSpent: true },
      { shape: 'camel-access-only', keys: ['accessToken', 'expiresIn', 'tokenType'], refreshSpent: false },
    ];
    for (const { shape, keys, refreshSpent } of cases) {
      await backend.control('PUT', '/config', { refreshReplyShape: shape });
      const { refresh_token: refreshToken } = await backend.issueTokens();
      const response = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken } });
      const reply = await response.json();
      assert.deepEqual(Object.keys(reply), keys, shape);
      const accessToken = reply.access_token ?? reply.accessToken;
      assert.equal((await backend.fetch('/auth/me', { token: accessToken })).status, 200, `${shape}: new access token works`);
      const again = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken } });
      assert.equal(again.status, refreshSpent ? 401 : 200, `${shape}: the sent refresh token ${refreshSpent ? 'is spent' : 'still works'}`);
    }
    await backend.control('POST', '/reset');
    assert.equal((await backend.control('GET', '/config')).refreshReplyShape, 'snake');
  });

  test('reset forgets tokens, records, faults and fixture changes', async (t) => {
    const backend = await startTestServer(t);
    const token = await loggedIn(backend);
    await backend.control('PUT', '/fixtures', { projects: [] });
    await backend.control('POST', '/faults', { path: '/styles', status: 503 });
    await backend.fetch('/auth/me', { token });

    await backend.control('POST', '/reset');
    assert.equal((await backend.fetch('/auth/me', { token })).status, 401, 'old tokens are gone');
    const fresh = await loggedIn(backend);
    assert.equal((await backend.fetch('/styles', { token: fresh })).status, 200, 'fault is gone');
    assert.ok((await (await backend.fetch('/projects', { token: fresh })).json()).length > 0, 'fixtures are back');
    const record = await backend.record();
    assert.deepEqual(record.requests.map((r) => r.path), ['/auth/me', '/styles', '/projects']);
  });

  test('refuses malformed control requests', async (t) => {
    const backend = await startTestServer(t);
    const cases = [
      ['PUT', '/config', { accessTokenTtlSeconds: 'soon' }],
      ['PUT', '/config', { tokenTtl: 5 }],
      ['POST', '/revoke', { tokens: 'some' }],
      ['POST', '/faults', { path: '/styles', status: 99 }],
      ['POST', '/faults', { path: '/styles' }],
      ['POST', '/faults', { path: '/styles', drop: true, status: 500 }],
      ['POST', '/faults', { path: '/styles', rawBody: '<html>' }],
      ['POST', '/faults', { path: '/styles', status: 200, body: {}, rawBody: 'x' }],
      ['POST', '/faults', { path: '/styles', delayMs: -5 }],
      ['POST', '/faults', { path: '/styles', status: 500, skip: 1.5 }],
      ['PUT', '/config', { refreshReplyShape: 'kebab' }],
      ['PUT', '/fixtures', { styles: {} }],
      ['PUT', '/fixtures', { unknown: [] }],
      ['PUT', '/script', { steps: [{ event: 'flux:transcript', payload: {} }] }],
      ['PUT', '/script', { steps: [{ event: 'flux:started', afterAudioMs: 0 }] }],
    ];
    for (const [method, path, json] of cases) {
      const response = await backend.fetch(`/__control${path}`, { method, json });
      assert.equal(response.status, 400, `${method} ${path} ${JSON.stringify(json)}`);
    }
  });
});
