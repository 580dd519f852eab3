// The page's requests to the backend: the URL, the two header sets and the reading of
// failed replies. Which requests carry which headers is fixed by the backend's API.

export type HeaderSet = 'bearer' | 'bearer-json';

export interface BackendRequest {
  method: 'GET' | 'POST';
  path: string;
  headers: HeaderSet;
  body?: unknown;
}

export class BackendClient {
  constructor(readonly baseUrl: string) {}

  /** Sends a request with the given access token; rejects only when no reply came. */
  send(request: BackendRequest, accessToken: string): Promise<Response> {
    const headers: Record<string, string> = { Authorization: `Bearer ${accessToken}` };
    if (request.headers === 'bearer-json') headers['Content-Type'] = 'application/json';
    return fetch(`${this.baseUrl}${request.path}`, {
      method: request.method,
      headers,
      body: request.body === undefined ? undefined : JSON.stringify(request.body),
    });
  }

  /** The renewal request: the refresh token in the body, no bearer. */
  refresh(refreshToken: string): Promise<Response> {
    return fetch(`${this.baseUrl}/auth/refresh`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ refreshToken }),
    });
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
