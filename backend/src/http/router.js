/**
 * @template H
 * @typedef {{ method: string, path: string | RegExp } & H} Route
 */

/**
 * Finds the route for a request. A path pattern's capture groups become the route's parameters,
 * still percent-encoded.
 * @template H
 * @param {Route<H>[]} routes
 * @param {string} method
 * @param {string} pathname
 * @returns {{ route: Route<H>, params: string[] } | { allowed: string[] } | null}
 *   the route; or the methods the path does allow; or null for an unknown path
 */
export function matchRoute(routes, method, pathname) {
  /** @type {string[]} */
  const allowed = [];
  for (const route of routes) {
    /** @type {string[] | null} */
    let params = null;
    if (typeof route.path === 'string') {
      if (route.path === pathname) params = [];
    } else {
      const match = route.path.exec(pathname);
      if (match) params = match.slice(1);
    }
    if (params === null) continue;
    if (route.method === method) return { route, params };
    allowed.push(route.method);
  }
  return allowed.length > 0 ? { allowed } : null;
}
