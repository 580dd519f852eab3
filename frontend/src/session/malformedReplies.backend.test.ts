// Replies of the wrong shape from the real stand-in backend, one table per operation: no
// operation throws, a reply the page cannot use gives the operation's failure value with
// its error line, and a list keeps only the entries that have their fields' types.
import { describe, expect, it } from 'vitest';
import { useStandInSession } from '../test/standInSession';
import type { AuthService } from './authService';

const session = useStandInSession();
const { lines, loggedIn } = session;

const HUGE = 'x'.repeat(1_000_000);
const STORE = { name: 'fileSearchStores/good', displayName: 'Good', activeDocuments: 2 };
const PROJECT = { id: 'project-good', name: 'Good project' };

interface Case {
  name: string;
  body?: unknown;
  rawBody?: string;
  expected: unknown;
  /** The error line written, or none when the reply was usable after dropping entries. */
  line: string | null;
}

/** Answers the operation's next request with `body` (status 200) and runs the operation. */
async function answeredWith(
  method: string,
  path: string,
  reply: Pick<Case, 'body' | 'rawBody'>,
  run: (service: AuthService) => Promise<unknown>,
): Promise<unknown> {
  const { service } = await loggedIn();
  await session.backend.fault({ method, path, status: 200, ...reply });
  const result = run(service);
  await expect(result).resolves.toBeDefined();
  return result;
}

const RAG_LINE = '[AuthService] Error fetching RAG config:';
const PROJECTS_LINE = '[AuthService] Error fetching projects:';
const USER_LINE = '[AuthService] Unexpected error in fetchUserInfo:';

describe('fetchRagConfig', () => {
  it.each<Case>([
    { name: 'null', body: null, expected: null, line: RAG_LINE },
    { name: 'a list', body: [{ isGeminiFileSearch: true }], expected: null, line: RAG_LINE },
    { name: 'a string', body: 'config', expected: null, line: RAG_LINE },
    { name: 'not JSON', rawBody: '{"isGeminiFileSearch": tru', expected: null, line: RAG_LINE },
    { name: 'the mode flag as a string', body: { isGeminiFileSearch: 'true' }, expected: null, line: RAG_LINE },
    {
      name: 'other fields of other types',
      body: { isGeminiFileSearch: true, hasGeminiStore: 'yes', ragEmbeddingProvider: {}, ragStatus: 3, geminiFileSearchStoreName: 7 },
      expected: { isGeminiFileSearch: true, hasGeminiStore: false, ragEmbeddingProvider: '', ragStatus: '' },
      line: null,
    },
    {
      name: 'a huge store name',
      body: { isGeminiFileSearch: true, hasGeminiStore: true, ragEmbeddingProvider: 'gemini', ragStatus: 'ready', geminiFileSearchStoreName: HUGE },
      expected: { isGeminiFileSearch: true, hasGeminiStore: true, ragEmbeddingProvider: 'gemini', ragStatus: 'ready', geminiFileSearchStoreName: HUGE },
      line: null,
    },
  ])('$name', async ({ body, rawBody, expected, line }) => {
    const result = await answeredWith('GET', '/settings/rag-config', { body, rawBody }, (service) =>
      service.fetchRagConfig().then((config) => config ?? 'none'),
    );
    expect(result).toEqual(expected ?? 'none');
    expect(lines()).toEqual(line ? [line] : []);
  });
});

describe('fetchGeminiStores', () => {
  it.each<Case>([
    { name: 'null', body: null, expected: [], line: null },
    { name: 'a list for the object', body: [STORE], expected: [], line: null },
    { name: 'an object for the list', body: { stores: { 0: STORE } }, expected: [], line: null },
    { name: 'a null list', body: { stores: null }, expected: [], line: null },
    {
      name: 'entries of the wrong shape',
      body: {
        stores: [
          null,
          'fileSearchStores/text',
          [STORE],
          { name: 5, activeDocuments: 1 },
          { name: 'fileSearchStores/a', displayName: { text: 'A' }, activeDocuments: 1 },
          { name: 'fileSearchStores/b', activeDocuments: '3' },
          STORE,
        ],
      },
      expected: [STORE],
      line: null,
    },
    { name: 'a huge name', body: { stores: [{ ...STORE, name: HUGE }] }, expected: [{ ...STORE, name: HUGE }], line: null },
    { name: 'not JSON', rawBody: '<html>', expected: [], line: '[AuthService] Error fetching Gemini stores:' },
  ])('$name', async ({ body, rawBody, expected, line }) => {
    const result = await answeredWith('GET', '/documents-debug/gemini/stores', { body, rawBody }, (service) =>
      service.fetchGeminiStores(),
    );
    expect(result).toEqual(expected);
    expect(lines()).toEqual(line ? [line] : []);
  });
});

describe('fetchProjects', () => {
  it.each<Case>([
    { name: 'null', body: null, expected: [], line: PROJECTS_LINE },
    { name: 'an object for the list', body: { projects: [PROJECT] }, expected: [], line: PROJECTS_LINE },
    { name: 'a huge string', body: HUGE, expected: [], line: PROJECTS_LINE },
    {
      name: 'entries of the wrong shape',
      body: [{ id: 'p-1', name: { first: 'x' } }, { id: 2, name: 'Two' }, null, ['p-3', 'Three'], 'p-4', PROJECT],
      expected: [PROJECT],
      line: null,
    },
    { name: 'a huge name', body: [{ id: 'p-huge', name: HUGE }], expected: [{ id: 'p-huge', name: HUGE }], line: null },
  ])('$name', async ({ body, rawBody, expected, line }) => {
    const result = await answeredWith('GET', '/projects', { body, rawBody }, (service) => service.fetchProjects());
    expect(result).toEqual(expected);
    expect(lines()).toEqual(line ? [line] : []);
  });
});

describe('setDefaultGeminiStore', () => {
  it.each<Case>([
    { name: 'null', body: null, expected: false, line: null },
    { name: 'a list', body: [{ success: true }], expected: false, line: null },
    { name: 'success as text', body: { success: 'true' }, expected: false, line: null },
    { name: 'not JSON', rawBody: 'ok', expected: false, line: '[AuthService] Error setting default Gemini store:' },
  ])('$name', async ({ body, rawBody, expected, line }) => {
    const result = await answeredWith('POST', '/documents-debug/gemini/stores/good/set-default', { body, rawBody }, (service) =>
      service.setDefaultGeminiStore('fileSearchStores/good'),
    );
    expect(result).toBe(expected);
    expect(lines()).toEqual(line ? [line] : []);
  });
});

describe('transformText', () => {
  const TRANSFORM_LINE = '[AuthService] Transform error:';
  it.each<Case>([
    { name: 'blank text', body: { text: '   \n\t' }, expected: { text: 'send it now' }, line: TRANSFORM_LINE },
    { name: 'empty text', body: { text: '' }, expected: { text: 'send it now' }, line: TRANSFORM_LINE },
    { name: 'text as a number', body: { text: 5 }, expected: { text: 'send it now' }, line: TRANSFORM_LINE },
    { name: 'text as an object', body: { text: { value: 'x' } }, expected: { text: 'send it now' }, line: TRANSFORM_LINE },
    { name: 'null', body: null, expected: { text: 'send it now' }, line: TRANSFORM_LINE },
    { name: 'a list', body: [{ text: 'Send it now.' }], expected: { text: 'send it now' }, line: TRANSFORM_LINE },
    {
      name: 'report fields of other types',
      body: { text: 'Send it now.', provider: {}, model: 3, ragUsed: 'yes', styleName: null },
      expected: { text: 'Send it now.' },
      line: null,
    },
    { name: 'a huge text', body: { text: HUGE }, expected: { text: HUGE }, line: null },
  ])('$name', async ({ body, rawBody, expected, line }) => {
    const result = await answeredWith('POST', '/ai/transform', { body, rawBody }, (service) =>
      service.transformText('send it now', 'style-professional'),
    );
    expect(result).toEqual(expected);
    expect(lines()).toEqual(line ? [line] : []);
  });
});

describe('fetchUserInfo', () => {
  it.each<Case>([
    { name: 'null', body: null, expected: null, line: USER_LINE },
    { name: 'a list', body: [{ id: 'u', email: 'e@example.com' }], expected: null, line: USER_LINE },
    { name: 'an id as a number', body: { id: 7, email: 'e@example.com' }, expected: null, line: USER_LINE },
    { name: 'no email', body: { id: 'u', email: null }, expected: null, line: USER_LINE },
    {
      name: 'a name and a picture of other types',
      body: { id: 'u', email: 'e@example.com', name: { first: 'E' }, profileImage: 12 },
      expected: { id: 'u', email: 'e@example.com', name: null, profileImage: null },
      line: null,
    },
  ])('$name', async ({ body, rawBody, expected, line }) => {
    const result = await answeredWith('GET', '/auth/me', { body, rawBody }, (service) =>
      service.fetchUserInfo().then((user) => user ?? 'none'),
    );
    expect(result).toEqual(expected ?? 'none');
    expect(lines()).toEqual(line ? [line] : []);
    // A reply of the wrong shape is no reason to end the login.
    expect(session.bridge.callsOf('logout_cmd')).toEqual([]);
    expect(session.bridge.callsOf('save_user_cmd')).toEqual(expected ? [{ user: expected }] : []);
  });
});

describe('fetchStyles', () => {
  it.each<Case>([
    { name: 'an object for the list', body: { styles: [] }, expected: [], line: '[AuthService] Failed to fetch styles:' },
    { name: 'null', body: null, expected: [], line: '[AuthService] Failed to fetch styles:' },
  ])('$name', async ({ body, rawBody, expected, line }) => {
    const result = await answeredWith('GET', '/styles', { body, rawBody }, (service) => service.fetchStyles());
    expect(result).toEqual(expected);
    expect(lines()).toEqual(line ? [line] : []);
    expect(session.bridge.callsOf('set_styles_cmd')).toEqual([]);
  });
});
