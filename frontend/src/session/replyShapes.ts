// The shapes of the backend's replies, checked where they enter the page. A reply the
// page cannot use as a whole is refused (the operation then gives its failure value); a
// list keeps the entries that have their fields' types and drops the others, so one bad
// entry never reaches a view that would render an object or a number as a name.
import type { User } from '../bridge/types';
import type { GeminiStore, Project, RagConfig, TransformResult } from './records';

/** A reply the page cannot use: the operation writes its line and gives its failure value. */
export class ReplyShapeError extends TypeError {
  constructor(what: string) {
    super(`The ${what} reply has an unexpected shape`);
    this.name = 'ReplyShapeError';
  }
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

const isText = (value: unknown): value is string => typeof value === 'string';
const isOptionalText = (value: unknown): value is string | undefined => value === undefined || isText(value);
const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** The user of "/auth/me": an id and an email are needed; a name or picture of another type counts as absent. */
export function readUser(reply: unknown): User {
  if (!isRecord(reply) || !isText(reply.id) || !isText(reply.email)) throw new ReplyShapeError('user');
  return {
    id: reply.id,
    email: reply.email,
    name: isText(reply.name) ? reply.name : null,
    profileImage: isText(reply.profileImage) ? reply.profileImage : null,
  };
}

/**
 * The retrieval configuration. Which block the dialog shows depends on `isGeminiFileSearch`,
 * so without that flag the reply is refused; the other fields fall back to "none".
 */
export function readRagConfig(reply: unknown): RagConfig {
  if (!isRecord(reply) || typeof reply.isGeminiFileSearch !== 'boolean') throw new ReplyShapeError('retrieval configuration');
  const config: RagConfig = {
    ...reply,
    ragEmbeddingProvider: isText(reply.ragEmbeddingProvider) ? reply.ragEmbeddingProvider : '',
    isGeminiFileSearch: reply.isGeminiFileSearch,
    hasGeminiStore: reply.hasGeminiStore === true,
    ragStatus: isText(reply.ragStatus) ? reply.ragStatus : '',
  };
  if (isText(reply.geminiFileSearchStoreName)) config.geminiFileSearchStoreName = reply.geminiFileSearchStoreName;
  else delete config.geminiFileSearchStoreName;
  return config;
}

function isGeminiStore(entry: unknown): entry is GeminiStore {
  return isRecord(entry) && isText(entry.name) && isOptionalText(entry.displayName) && isCount(entry.activeDocuments);
}

/** The store list: empty when the backend reported an error or sent no list; bad entries dropped. */
export function readGeminiStores(reply: unknown): GeminiStore[] {
  if (!isRecord(reply) || 'error' in reply || !Array.isArray(reply.stores)) return [];
  return reply.stores.filter(isGeminiStore);
}

function isProject(entry: unknown): entry is Project {
  return isRecord(entry) && isText(entry.id) && isText(entry.name);
}

/** The project list; a reply that is no list is refused, entries without a string id and name are dropped. */
export function readProjects(reply: unknown): Project[] {
  if (!Array.isArray(reply)) throw new ReplyShapeError('project list');
  return reply.filter(isProject);
}

/**
 * The rewrite. A reply without usable text (none, not a string, or only blanks) is refused:
 * the dictation then inserts the transcript it was asked to rewrite. Report fields of
 * another type are left out.
 */
export function readTransformResult(reply: unknown): TransformResult {
  if (!isRecord(reply) || !isText(reply.text) || reply.text.trim() === '') throw new ReplyShapeError('rewrite');
  const result: TransformResult = { text: reply.text };
  if (isText(reply.styleName)) result.styleName = reply.styleName;
  if (isText(reply.provider)) result.provider = reply.provider;
  if (isText(reply.model)) result.model = reply.model;
  if (typeof reply.ragUsed === 'boolean') result.ragUsed = reply.ragUsed;
  return result;
}
