import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { tokenFingerprint } from '../src/tokens.js';
import { decodeJwtClaims, sleep, startTestServer } from './helpers.js';

const BEARER_ENDPOINTS = [
  { method: 'GET', path: '/auth/me' },
  { method: 'GET', path: '/styles' },
  { method: 'GET', path: '/settings/rag-config' },
  { method: 'GET', path: '/projects' },
  { method: 'GET', path: '/documents-debug/gemini/stores' },
  { method: 'POST', path: '/documents-debug/gemini/stores/team-handbook-7f3a/set-default' },
  { method: 'POST', path: '/ai/transform', json: { transcript: 'hello', styleId: 'style-professional' } },
];

describe('bearer checks', () => {
  test('every bearer endpoint refuses a missing, malformed, unknown, expired or revoked token with 401', async (t) => {
    const backend = await startTestServer(t);
    const revoked = await backend.issueTokens();
    await backend.control('POST', '/revoke', { tokens: 'access' });
    const expired = await backend.issueTokens({ accessTokenTtlSeconds: -1 });
    const valid = await backend.issueTokens();

    const cases = [
      { name: 'missing', headers: {}, message: 'Missing bearer token' },
      { name: 'malformed', headers: { Authorization: 'Basic dGVzdDp0ZXN0' }, message: 'Authorization header must be a bearer token' },
      { name: 'unknown', headers: { Authorization: `Bearer ${valid.access_token}x` }, message: 'Invalid token' },
      { name: 'refresh token as bearer', headers: { Authorization: `Bearer ${valid.refresh_token}` }, message: 'Invalid token' },
      { name: 'expired', headers: { Authorization: `Bearer ${expired.access_token}` }, message: 'Token expired' },
      { name: 'revoked', headers: { Authorization: `Bearer ${revoked.access_token}` }, message: 'Token revoked' },
    ];
    for (const endpoint of BEARER_ENDPOINTS) {
      for (const { name, headers, message } of cases) {
        const response = await backend.fetch(endpoint.path, { method: endpoint.method, headers, json: endpoint.json });
        assert.equal(response.status, 401, `${endpoint.method} ${endpoint.path} with ${name} token`);
        assert.deepEqual(await response.json(), { error: 'Unauthorized', message }, `${endpoint.path} ${name}`);
      }
      const response = await backend.fetch(endpoint.path, { method: endpoint.method, token: valid.access_token, json: endpoint.json });
      assert.equal(response.status, 200, `${endpoint.method} ${endpoint.path} with a valid token`);
    }
  });

  test('the bearer scheme name is case-insensitive', async (t) => {
    const backend = await startTestServer(t);
    const { access_token } = await backend.issueTokens();
    const response = await backend.fetch('/auth/me', { headers: { Authorization: `bearer ${access_token}` } });
    assert.equal(response.status, 200);
  });

  test('an access token stops working when its lifetime is over', async (t) => {
    const backend = await startTestServer(t, { accessTokenTtlSeconds: 1 });
    const { access_token } = await backend.issueTokens();
    assert.equal((await backend.fetch('/auth/me', { token: access_token })).status, 200);
    await sleep(1100);
    const response = await backend.fetch('/auth/me', { token: access_token });
    assert.equal(response.status, 401);
    assert.equal((await response.json()).message, 'Token expired');
  });
});

describe('tokens', () => {
  test('access tokens are JWTs whose exp claim tells their configured expiry', async (t) => {
    const backend = await startTestServer(t);
    await backend.control('PUT', '/config', { accessTokenTtlSeconds: 900 });
    const before = Math.floor(Date.now() / 1000);
    const pair = await backend.issueTokens();
    const after = Math.floor(Date.now() / 1000);

    const [header] = pair.access_token.split('.');
    assert.deepEqual(JSON.parse(Buffer.from(header, 'base64url').toString()), { alg: 'HS256', typ: 'JWT' });
    const claims = decodeJwtClaims(pair.access_token);
    assert.ok(claims.exp >= before + 899 && claims.exp <= after + 900, `exp ${claims.exp} outside ${before + 899}..${after + 900}`);
    assert.equal(claims.sub, 'user-test-0001');
    assert.equal(pair.expires_in, 900);
    assert.ok(pair.refresh_token.length >= 32, 'refresh token is a long opaque string');
    assert.notEqual(pair.refresh_token.split('.').length, 3, 'refresh token is not a JWT');
  });

  test('two pairs never share a token', async (t) => {
    const backend = await startTestServer(t);
    const first = await backend.issueTokens();
    const second = await backend.issueTokens();
    assert.notEqual(first.access_token, second.access_token);
    assert.notEqual(first.refresh_token, second.refresh_token);
  });
});

describe('/auth/refresh', () => {
  test('rotates the pair: the new tokens work and the spent refresh token is refused', async (t) => {
    const backend = await startTestServer(t);
    const first = await backend.issueTokens();

    const response = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken: first.refresh_token } });
    assert.equal(response.status, 200);
    const second = await response.json();
    assert.equal(typeof second.access_token, 'string');
    assert.equal(typeof second.refresh_token, 'string');
    assert.notEqual(second.access_token, first.access_token);
    assert.notEqual(second.refresh_token, first.refresh_token);
    assert.equal((await backend.fetch('/auth/me', { token: second.access_token })).status, 200);

    const replay = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken: first.refresh_token } });
    assert.equal(replay.status, 401);
    assert.equal((await replay.json()).message, 'Refresh token already used');

    const third = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken: second.refresh_token } });
    assert.equal(third.status, 200);
  });

  test('new access tokens take the lifetime configured at the time of the refresh', async (t) => {
    const backend = await startTestServer(t);
    const first = await backend.issueTokens();
    await backend.control('PUT', '/config', { accessTokenTtlSeconds: 120 });
    const response = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken: first.refresh_token } });
    const { access_token } = await response.json();
    const remaining = decodeJwtClaims(access_token).exp - Date.now() / 1000;
    assert.ok(remaining > 110 && remaining <= 120, `remaining ${remaining}s`);
  });

  test('refuses bad requests and bad refresh tokens', async (t) => {
    const backend = await startTestServer(t);
    const revoked = await backend.issueTokens();
    await backend.control('POST', '/revoke', { tokens: 'refresh' });
    const expired = await backend.issueTokens({ refreshTokenTtlSeconds: 0 });
    const valid = await backend.issueTokens();

    const cases = [
      { name: 'no body', init: {}, status: 400, message: 'refreshToken is required' },
      { name: 'empty token', init: { json: { refreshToken: '' } }, status: 400, message: 'refreshToken is required' },
      { name: 'snake_case key only', init: { json: { refresh_token: valid.refresh_token } }, status: 400, message: 'refreshToken is required' },
      { name: 'not JSON', init: { body: '{', headers: { 'Content-Type': 'application/json' } }, status: 400, message: 'Request body is not valid JSON' },
      { name: 'form body', init: { body: 'refreshToken=x', headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }, status: 415, message: 'Request body must be application/json' },
      { name: 'unknown token', init: { json: { refreshToken: 'not-a-token-we-issued' } }, status: 401, message: 'Invalid refresh token' },
      { name: 'access token', init: { json: { refreshToken: valid.access_token } }, status: 401, message: 'Invalid refresh token' },
      { name: 'expired token', init: { json: { refreshToken: expired.refresh_token } }, status: 401, message: 'Refresh token expired' },
      { name: 'revoked token', init: { json: { refreshToken: revoked.refresh_token } }, status: 401, message: 'Refresh token revoked' },
    ];
    for (const { name, init, status, message } of cases) {
      const response = await backend.fetch('/auth/refresh', { method: 'POST', ...init });
      assert.equal(response.status, status, name);
      assert.equal((await response.json()).message, message, name);
    }
    const stillGood = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken: valid.refresh_token } });
    assert.equal(stillGood.status, 200, 'a failed refresh spends no other token');
  });

  test('is recorded with the refresh token as a fingerprint only', async (t) => {
    const backend = await startTestServer(t);
    const pair = await backend.issueTokens();
    const response = await backend.fetch('/auth/refresh', { method: 'POST', json: { refreshToken: pair.refresh_token } });
    const renewed = await response.json();
    await backend.fetch('/auth/me', { token: renewed.access_token });

    const record = await backend.record();
    const text = JSON.stringify(record);
    for (const token of [pair.refresh_token, renewed.access_token, renewed.refresh_token]) {
      assert.ok(!text.includes(token), 'no token value in the record');
    }
    const [refresh, me] = record.requests;
    assert.deepEqual(refresh.body, { refreshToken: { fingerprint: tokenFingerprint(pair.refresh_token) } });
    assert.deepEqual(refresh.bearer, { state: 'none' });
    assert.deepEqual(me.bearer, { state: 'valid', fingerprint: tokenFingerprint(renewed.access_token) });
  });
});
