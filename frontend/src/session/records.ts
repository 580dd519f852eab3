// The records the session service hands out and the backend's records as the page reads
// and sends them. Fields not listed here are ignored by the page but passed on unchanged.
import type { Style } from '../bridge/types';

export interface TokenExpiry {
  expiresAt: Date | null;
  isExpired: boolean;
  isExpiringSoon: boolean;
  /** Never negative; Infinity for a token without an expiry. */
  timeUntilExpiryMs: number;
}

export type RefreshResult = { ok: true } | { ok: false; status: number | null; body: unknown };

export interface SessionValidation {
  valid: boolean;
  needsLogin: boolean;
  refreshed: boolean;
}

/**
 * A login's outcome. `notRemembered` names what kept a login from being stored (a read-only
 * folder, a directory where the auth file belongs): it holds for this run only.
 */
export type LoginResult = { success: true; notRemembered?: string } | { success: false; error: string };

/** A style as "/styles" sends it; it goes to the native side with every key it came with. */
export type StyleRecord = Style & { isHidden?: boolean } & Record<string, unknown>;

export interface RagConfig {
  ragEmbeddingProvider: string;
  isGeminiFileSearch: boolean;
  hasGeminiStore: boolean;
  ragStatus: string;
  geminiFileSearchStoreName?: string;
}

export interface GeminiStore {
  name: string;
  displayName?: string;
  activeDocuments: number;
}

export interface Project {
  id: string;
  name: string;
}

export interface TransformContext {
  type: 'email' | 'message' | 'generic' | string;
  platform?: string;
}

/** The body of a rewrite request; its keys go out in this order. */
export interface TransformRequest {
  transcript: string;
  styleId: string;
  language?: string;
  useRag?: true;
  projectId?: string;
  contextText?: string;
  context?: TransformContext;
}

export interface TransformResult {
  text: string;
  styleName?: string;
  provider?: string;
  model?: string;
  ragUsed?: boolean;
}
