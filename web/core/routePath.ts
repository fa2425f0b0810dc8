/**
 * Stored paths (tree entries, projects) are opened through the router only,
 * and only when they name a place inside the interface: a path that starts
 * with one slash and stays on the interface's own origin. Anything else (a
 * full address, "//host", a backslash, control characters) is refused, so a
 * damaged or crafted record can never send the window elsewhere.
 */
export function inAppPath(path: unknown): string | null {
  if (typeof path !== 'string' || !path.startsWith('/') || path.startsWith('//')) return null;
  // eslint-disable-next-line no-control-regex
  if (/[\\\u0000-\u001f\u007f]/.test(path)) return null;
  try {
    const base = 'http://app.invalid';
    const url = new URL(path, base);
    if (url.origin !== base) return null;
  } catch {
    return null;
  }
  return path;
}
