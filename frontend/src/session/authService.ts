// The page's session service: the token lifecycle and the backend operations that use
// the tokens, in one class with one instance for the whole page.
import { nativeCommands } from '../bridge/commands';
import type { Style, User } from '../bridge/types';
import { BACKEND_URL } from '../platform/constants';
import { logger } from '../platform/logger';
import { type BackendRequest, bodyExcerpt, type RequestLimits } from './backendClient';
import type {
  GeminiStore,
  Project,
  RagConfig,
  StyleRecord,
  TransformContext,
  TransformRequest,
  TransformResult,
} from './records';
import { unchangedRewrite } from './rewriteFallback';
import { readGeminiStores, readProjects, readRagConfig, readTransformResult, readUser } from './replyShapes';
import { isRecord, isRenewalRefused, TokenLifecycle } from './tokenLifecycle';

export { TOKEN_EXPIRING_SOON_MS, type AuthChangeCallback } from './tokenLifecycle';

const GEMINI_STORE_PREFIX = 'fileSearchStores/';

const USER_INFO: BackendRequest = { method: 'GET', path: '/auth/me', headers: 'bearer' };
const STYLES: BackendRequest = { method: 'GET', path: '/styles', headers: 'bearer' };
const RAG_CONFIG: BackendRequest = { method: 'GET', path: '/settings/rag-config', headers: 'bearer-json' };
const GEMINI_STORES: BackendRequest = { method: 'GET', path: '/documents-debug/gemini/stores', headers: 'bearer-json' };
const PROJECTS: BackendRequest = { method: 'GET', path: '/projects', headers: 'bearer-json' };

/** Writes an unsuccessful reply's status after the operation's line. */
function statusLine(line: string): (response: Response) => void {
  return (response) => logger.error(line, response.status);
}


export function transformRequest(
  transcript: string,
  styleId: string,
  useRag: boolean,
  projectId?: string | null,
  language?: string | null,
  contextText?: string | null,
  context?: TransformContext | null,
): TransformRequest {
  const request: TransformRequest = { transcript, styleId };
  if (language && language !== 'en') request.language = language;
  if (useRag) {
    request.useRag = true;
    if (projectId) request.projectId = projectId;
  }
  if (contextText) request.contextText = contextText;
  if (context?.type) request.context = context;
  return request;
}

export class AuthService extends TokenLifecycle {
  constructor(backendUrl: string = BACKEND_URL, limits: Partial<RequestLimits> = {}) {
    super(backendUrl, limits);
  }

  /**
   * The one 401 rule of the backend requests: a request answered 401 gets one renewal and,
   * when it succeeds, one retry with the new token; the retry's reply decides. `send` gives
   * null when no reply could be had. No request is sent without a stored access token.
   * `onUnsuccessful` writes the operation's line for each failed reply; `renewalRefused` says
   * that the backend turned the renewal down, `retried` that the reply is the retry's.
   */
  private async sendWithRenewal(
    send: (accessToken: string) => Promise<Response | null>,
    onUnsuccessful: (response: Response) => unknown,
  ): Promise<{ response: Response | null; renewalRefused: boolean; retried: boolean }> {
    const unanswered = (response: Response | null, renewalRefused = false) => ({ response, renewalRefused, retried: false });
    const token = (await this.getAuthState()).access_token;
    if (!token) return unanswered(null);
    const first = await send(token);
    if (!first || first.ok) return unanswered(first);
    await onUnsuccessful(first);
    if (first.status !== 401) return unanswered(first);
    const renewal = await this.runRefreshOnce();
    if (!renewal.ok) return unanswered(first, isRenewalRefused(renewal));
    const renewed = (await this.getAuthState()).access_token;
    if (!renewed) return unanswered(first);
    const retry = await send(renewed);
    if (retry && !retry.ok) await onUnsuccessful(retry);
    return { response: retry, renewalRefused: false, retried: true };
  }

  private async logApiError(response: Response): Promise<void> {
    logger.error('[AuthService] API error:', response.status, response.statusText, await bodyExcerpt(response));
  }

  private async sendUserInfo(token: string): Promise<Response | null> {
    try {
      return await this.client.send(USER_INFO, token);
    } catch (error) {
      logger.error('[AuthService] Network error during fetch:', error);
      logger.error('[AuthService] This is likely a CORS or connectivity issue');
      logger.error('[AuthService] Check if the backend is running and CORS is configured');
      return null;
    }
  }

  /**
   * The user of the stored login, saved to the native side. A login the backend refuses
   * (its renewal turned down, or the retry answered 401 or 403) is logged out; a backend
   * that cannot be reached or fails keeps the login and gives null.
   */
  async fetchUserInfo(): Promise<User | null> {
    try {
      const { response, renewalRefused, retried } = await this.sendWithRenewal(
        (token) => this.sendUserInfo(token),
        (failed) => this.logApiError(failed),
      );
      if (renewalRefused) {
        await this.logout();
        return null;
      }
      if (!response) return null;
      if (!response.ok) {
        if (retried && (response.status === 401 || response.status === 403)) await this.logout();
        return null;
      }
      const user = readUser(await response.json());
      await nativeCommands.saveUser(user);
      return user;
    } catch (error) {
      logger.error('[AuthService] Unexpected error in fetchUserInfo:', error);
      return null;
    }
  }

  /**
   * One backend operation: the request under the common 401 rule, its reply read by
   * `read`, and every failure written and turned into `failure`.
   */
  private async operation<T>(
    request: BackendRequest,
    failure: T,
    lines: { unsuccessful: (response: Response) => unknown; thrown: string },
    read: (reply: unknown) => T | Promise<T>,
  ): Promise<T> {
    try {
      const { response } = await this.sendWithRenewal((token) => this.client.send(request, token), lines.unsuccessful);
      if (!response?.ok) return failure;
      return await read(await response.json());
    } catch (error) {
      logger.error(lines.thrown, error);
      return failure;
    }
  }

  /** The visible styles, handed to the native side with every key they came with. */
  fetchStyles(): Promise<StyleRecord[]> {
    const line = '[AuthService] Failed to fetch styles:';
    const unsuccessful = async (failed: Response) =>
      logger.error(line, failed.status, failed.statusText, await bodyExcerpt(failed));
    return this.operation(STYLES, [], { unsuccessful, thrown: line }, async (reply) => {
      if (!Array.isArray(reply)) throw new TypeError('The styles reply is not a list');
      const visible = (reply as StyleRecord[]).filter((style) => !(isRecord(style) && style.isHidden === true));
      await nativeCommands.setStyles(visible);
      return visible;
    });
  }

  async getStyles(): Promise<Style[]> {
    try {
      return await nativeCommands.getStyles();
    } catch {
      return [];
    }
  }

  /** The one backend-side operation that passes a failure on: the caller shows it. */
  async setSelectedStyle(styleId: string | null): Promise<void> {
    await nativeCommands.setSelectedStyle(styleId);
    void this.notifyAuthChange();
  }

  async getSelectedStyle(): Promise<Style | null> {
    try {
      return await nativeCommands.getSelectedStyle();
    } catch {
      return null;
    }
  }

  fetchRagConfig(): Promise<RagConfig | null> {
    const lines = {
      unsuccessful: statusLine('[AuthService] Failed to fetch RAG config:'),
      thrown: '[AuthService] Error fetching RAG config:',
    };
    return this.operation<RagConfig | null>(RAG_CONFIG, null, lines, readRagConfig);
  }

  fetchGeminiStores(): Promise<GeminiStore[]> {
    const lines = {
      unsuccessful: statusLine('[AuthService] Failed to fetch Gemini stores:'),
      thrown: '[AuthService] Error fetching Gemini stores:',
    };
    return this.operation<GeminiStore[]>(GEMINI_STORES, [], lines, readGeminiStores);
  }

  /** True only when the backend confirmed the store as the default. */
  setDefaultGeminiStore(storeName: string): Promise<boolean> {
    const id = storeName.startsWith(GEMINI_STORE_PREFIX) ? storeName.slice(GEMINI_STORE_PREFIX.length) : storeName;
    const request: BackendRequest = {
      method: 'POST',
      path: `/documents-debug/gemini/stores/${encodeURIComponent(id)}/set-default`,
      headers: 'bearer-json',
    };
    const lines = {
      unsuccessful: statusLine('[AuthService] Failed to set default Gemini store:'),
      thrown: '[AuthService] Error setting default Gemini store:',
    };
    return this.operation(request, false, lines, (reply) => isRecord(reply) && reply.success === true);
  }

  fetchProjects(): Promise<Project[]> {
    const lines = {
      unsuccessful: statusLine('[AuthService] Failed to fetch projects:'),
      thrown: '[AuthService] Error fetching projects:',
    };
    return this.operation<Project[]>(PROJECTS, [], lines, readProjects);
  }

  /** The transcript rewritten in a style; whatever fails, the transcript itself comes back. */
  async transformText(
    transcript: string,
    styleId: string | null,
    useRag = false,
    projectId?: string | null,
    language?: string | null,
    contextText?: string | null,
    context?: TransformContext | null,
  ): Promise<TransformResult> {
    const untouched = unchangedRewrite(transcript);
    if (!styleId) return untouched;
    const body = transformRequest(transcript, styleId, useRag, projectId, language, contextText, context);
    const request: BackendRequest = { method: 'POST', path: '/ai/transform', headers: 'bearer-json', body };
    const lines = {
      unsuccessful: statusLine('[AuthService] Transform failed:'),
      thrown: '[AuthService] Transform error:',
    };
    // A reply without usable rewritten text must not cost the user the dictation.
    return this.operation(request, untouched, lines, readTransformResult);
  }
}

/** The page's one session service. */
export const authService = new AuthService();
