/**
 * The account data the stand-in serves: one test user with a few styles, projects and knowledge
 * stores. Tests may replace any part through the control API; a reset brings these back.
 *
 * @typedef {{ id: string, email: string, name?: string, profileImage?: string }} User
 * @typedef {{ id: string, name: string, prompt: string, category?: string, isDefault: boolean,
 *             isSystemTemplate: boolean, isHidden?: boolean }} Style
 * @typedef {{ id: string, name: string }} Project
 * @typedef {{ name: string, displayName?: string, activeDocuments: number }} GeminiStore
 * @typedef {{ ragEmbeddingProvider: string, isGeminiFileSearch: boolean, hasGeminiStore: boolean,
 *             ragStatus: string, geminiFileSearchStoreName?: string }} RagConfig
 * @typedef {{ user: User, styles: Style[], projects: Project[], geminiStores: GeminiStore[],
 *             ragConfig: RagConfig }} Fixtures
 */

export const GEMINI_STORE_PREFIX = 'fileSearchStores/';

/** @returns {Fixtures} a fresh copy that callers may change */
export function defaultFixtures() {
  return {
    user: {
      id: 'user-test-0001',
      email: 'test.user@example.com',
      name: 'Test User',
    },
    styles: [
      {
        id: 'style-professional',
        name: 'Professional',
        prompt: 'Rewrite the text in a clear, professional tone.',
        category: 'work',
        isDefault: true,
        isSystemTemplate: true,
      },
      {
        id: 'style-friendly',
        name: 'Friendly',
        prompt: 'Rewrite the text in a warm, friendly tone.',
        category: 'personal',
        isDefault: false,
        isSystemTemplate: true,
      },
      {
        id: 'style-bullets',
        name: 'Bullet points',
        prompt: 'Turn the text into short bullet points.',
        isDefault: false,
        isSystemTemplate: false,
      },
      {
        id: 'style-archived',
        name: 'Archived draft',
        prompt: 'Rewrite the text as a rough draft.',
        category: 'work',
        isDefault: false,
        isSystemTemplate: false,
        isHidden: true,
      },
    ],
    projects: [
      { id: 'project-website', name: 'Website relaunch' },
      { id: 'project-support', name: 'Support inbox' },
    ],
    geminiStores: [
      { name: `${GEMINI_STORE_PREFIX}team-handbook-7f3a`, displayName: 'Team handbook', activeDocuments: 12 },
      { name: `${GEMINI_STORE_PREFIX}customer-replies-91bc`, displayName: 'Customer replies', activeDocuments: 4 },
    ],
    ragConfig: {
      ragEmbeddingProvider: 'gemini',
      isGeminiFileSearch: true,
      hasGeminiStore: true,
      ragStatus: 'ready',
      geminiFileSearchStoreName: `${GEMINI_STORE_PREFIX}team-handbook-7f3a`,
    },
  };
}

const FIXTURE_KEYS = /** @type {const} */ (['user', 'styles', 'projects', 'geminiStores', 'ragConfig']);

/**
 * Replaces the named parts of the fixtures. Only the shape that the stand-in itself relies on is
 * checked; the records are served as given, so tests can send the page malformed ones on purpose.
 * @param {Fixtures} fixtures
 * @param {unknown} patch
 * @returns {string | null} an error text, or null when applied
 */
export function applyFixturePatch(fixtures, patch) {
  if (patch === null || typeof patch !== 'object' || Array.isArray(patch)) {
    return 'fixtures must be a JSON object';
  }
  const record = /** @type {Record<string, unknown>} */ (patch);
  const unknownKey = Object.keys(record).find((key) => !FIXTURE_KEYS.includes(/** @type {any} */ (key)));
  if (unknownKey !== undefined) return `unknown fixture "${unknownKey}"`;
  for (const key of ['styles', 'projects', 'geminiStores']) {
    if (key in record && !Array.isArray(record[key])) return `${key} must be an array`;
  }
  for (const key of ['user', 'ragConfig']) {
    if (key in record && (record[key] === null || typeof record[key] !== 'object' || Array.isArray(record[key]))) {
      return `${key} must be an object`;
    }
  }
  if ('user' in record && typeof (/** @type {any} */ (record.user).id) !== 'string') {
    return 'user.id must be a string';
  }
  Object.assign(fixtures, structuredClone(record));
  return null;
}
