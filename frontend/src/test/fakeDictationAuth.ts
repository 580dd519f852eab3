// The session service as a dictation sees it: a stored session a test can change, a session
// check whose answer it chooses, and a rewrite that marks the text with the style's id and
// records what it was asked.
import { vi } from 'vitest';
import type { AuthState, Style } from '../bridge/types';
import type { DictationAuth } from '../dictation/dictationController';
import type { SessionValidation, TransformContext, TransformResult } from '../session/records';

export const TEST_STYLES: Style[] = [
  { id: 'style-formal', name: 'Formal', prompt: 'Rewrite formally.', isDefault: false, isSystemTemplate: true },
  { id: 'style-reply', name: 'Reply', prompt: 'Write a reply.', isDefault: true, isSystemTemplate: true },
];

type TransformArgs = [
  transcript: string,
  styleId: string | null,
  useRag?: boolean,
  projectId?: string | null,
  language?: string | null,
  contextText?: string | null,
  context?: TransformContext | null,
];

export class FakeDictationAuth implements DictationAuth {
  state: AuthState = {
    user: { id: 'u1', email: 'ann@example.com', name: 'Ann', profileImage: null },
    access_token: 'access-1',
    refresh_token: 'refresh-1',
    styles: structuredClone(TEST_STYLES),
    selected_style_id: null,
  };
  /** What the next session checks answer; a promise keeps them waiting. */
  validation: SessionValidation | Promise<SessionValidation> = { valid: true, needsLogin: false, refreshed: false };
  readonly transform = vi.fn(
    async (...[transcript, styleId]: TransformArgs): Promise<TransformResult> => ({
      text: `[${styleId}] ${transcript}`,
      provider: 'stand-in',
      model: 'echo-1',
      ragUsed: false,
    }),
  );
  #callbacks: ((state: AuthState) => void)[] = [];

  async getAuthState() {
    return structuredClone(this.state);
  }

  async getTokenExpiry() {
    return { isExpired: false };
  }

  async ensureValidToken() {
    return this.state.access_token !== null;
  }

  async refreshAccessTokenWithRetry() {
    return true;
  }

  async renewWithRetry() {
    return 'usable' as const;
  }

  async logout() {
    this.state = { ...this.state, user: null, access_token: null, refresh_token: null };
    this.notify();
  }

  onAuthChange(callback: (state: AuthState) => void) {
    this.#callbacks.push(callback);
    return () => {
      this.#callbacks = this.#callbacks.filter((other) => other !== callback);
    };
  }

  /** Tells every subscriber of an auth change, as a login or a renewal does. */
  notify() {
    for (const callback of [...this.#callbacks]) callback(structuredClone(this.state));
  }

  validateSession() {
    return Promise.resolve(this.validation);
  }

  transformText(...args: TransformArgs) {
    return this.transform(...args);
  }
}
