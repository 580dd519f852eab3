// The page's requests to the backend: the URL, the two header sets and the reading of
// failed replies. Which requests carry which headers is fixed by the backend's API.

export type HeaderSet = 'bearer' | 'bearer-json';

export interface BackendRequest {
  method: 'GET' | 'POST';
  path: string;
  headers: HeaderSet;
  body?: unknown;
}

/**
 * How long the page waits for a reply before it counts the request as failed, as it would a
 * network that is gone. A reply that never comes would otherwise hold a dictation's start, its
 * insertion or the renewal (and every caller sharing it) for as long as the connection lives.
 */
export interface RequestLimits {
  /** "/auth/me": checked at every dictation's start, so kept short. */
  userInfoMs: number;
  /**
   * "/auth/refresh": how long a renewal's request is given. The backend spends the refresh
   * token when it processes the request, however late, so a reply given up on too early is a
   * login lost: the request is given far longer than its callers wait for it (`refreshWaitMs`).
   */
  refreshMs: number;
  /** How long a caller that needs a token waits for a renewal before it counts as unavailable. */
  refreshWaitMs: number;
  /** "/ai/transform": the rewrite of a long text takes the backend a while. */
  transformMs: number;
  /** Every other request (styles, settings, stores, projects). */
  otherMs: number;
}

export const REQUEST_LIMITS: Readonly<RequestLimits> = Object.freeze({
  userInfoMs: 5_000,
  refreshMs: 120_000,
  refreshWaitMs: 10_000,
  transformMs: 15_000,
  otherMs: 10_000,
});

/** The failure of a request whose reply did not come within its limit. */
export class RequestTimeoutError extends Error {
  constructor(path: string, limitMs: number) {
    super(`No reply to ${path} within ${limitMs} ms`);
    this.name = 'RequestTimeoutError';
  }
}

export class BackendClient {
  readonly limits: Readonly<RequestLimits>;

  constructor(
    readonly baseUrl: string,
    limits: Partial<RequestLimits> = {},
  ) {
    this.limits = { ...REQUEST_LIMITS, ...limits };
  }

  /** Sends a request with the given access token; rejects only when no reply came in time. */
  send(request: BackendRequest, accessToken: string): Promise<Response> {
    const headers: Record<string, string> = { Authorization: `Bearer ${accessToken}` };
    if (request.headers === 'bearer-json') headers['Content-Type'] = 'application/json';
    return this.#fetchWithin(request.path, this.#limitOf(request.path), {
      method: request.method,
      headers,
      body: request.body === undefined ? undefined : JSON.stringify(request.body),
    });
  }

  /** The renewal request: the refresh token in the body, no bearer. */
  refresh(refreshToken: string): Promise<Response> {
    return this.#fetchWithin('/auth/refresh', this.limits.refreshMs, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken }),
    });
  }

  #limitOf(path: string): number {
    if (path === '/auth/me') return this.limits.userInfoMs;
    if (path === '/ai/transform') return this.limits.transformMs;
    return this.limits.otherMs;
  }

  /**
   * The limit covers the body too: the reply is read in full before it is handed on, so a
   * backend that sends its headers and then stalls cannot hold the caller either.
   */
  async #fetchWithin(path: string, limitMs: number, init: RequestInit): Promise<Response> {
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, limitMs);
    try {
      const response = await fetch(`${this.baseUrl}${path}`, { ...init, signal: controller.signal });
      const body = await response.arrayBuffer();
      const bodyless = response.status === 204 || response.status === 205 || response.status === 304;
      return new Response(bodyless ? null : body, {
        status: response.status,
        statusText: response.statusText,
        headers: response.headers,
      });
    } catch (error) {
      if (timedOut) throw new RequestTimeoutError(path, limitMs);
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  url(path: string): string {
    return `${this.baseUrl}${path}`;
  }
}

export const BODY_EXCERPT_LENGTH = 500;

/** The start of a failed reply's body, for the error line. */
export async function bodyExcerpt(response: Response): Promise<string> {
  try {
    return (await response.text()).slice(0, BODY_EXCERPT_LENGTH);
  } catch {
    return 'Failed to read response body';
  }
}

/** A reply's JSON body, or null when it has none or it is not JSON. */
export async function jsonOrNull(response: Response): Promise<unknown> {
  try {
    return await response.json();
  } catch {
    return null;
  }
}
