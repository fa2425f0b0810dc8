/**
 * The one comparison of the address a key was entered for with the address
 * it would go to. Both sides are brought to the form the browser itself
 * sends a request to: blanks and trailing "/" gone, scheme and host in lower
 * case, a port that is the scheme's default left out. The path keeps its
 * case: a server may tell "/V1" from "/v1".
 */
export function keyAddressOf(baseUrl: unknown): string {
  if (typeof baseUrl !== 'string') return '';
  const text = baseUrl.trim().replace(/\/+$/, '');
  if (text === '') return '';
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return text;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return text;
  return url.href.replace(/\/+$/, '');
}

/** Whether two base addresses are the same address for a key. */
export const sameKeyAddress = (a: unknown, b: unknown): boolean => keyAddressOf(a) === keyAddressOf(b);
