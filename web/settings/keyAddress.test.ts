import { describe, expect, it } from 'vitest';
import { keyAddressOf, sameKeyAddress } from './keyAddress';

describe('the address a key is bound to', () => {
  it.each<[string, string, string, boolean]>([
    ['trailing slashes', 'https://api.test/v1', 'https://api.test/v1///', true],
    ['blanks around', 'https://api.test/v1', '  https://api.test/v1 ', true],
    ['a host in capitals', 'https://api.test/v1', 'https://API.Test/v1', true],
    ['a scheme in capitals', 'https://api.test/v1', 'HTTPS://api.test/v1', true],
    ['the default https port', 'https://api.test/v1', 'https://api.test:443/v1', true],
    ['the default http port', 'http://127.0.0.1/v1', 'http://127.0.0.1:80/v1', true],
    ['a root with and without its slash', 'https://api.test', 'https://api.test/', true],
    ['another port', 'http://127.0.0.1:8001/v1', 'http://127.0.0.1:8002/v1', false],
    ['port 443 over http is no default', 'http://api.test/v1', 'http://api.test:443/v1', false],
    ['another scheme', 'http://api.test/v1', 'https://api.test/v1', false],
    ['another host', 'https://api.test/v1', 'https://api.test.evil/v1', false],
    ['a path in other letters', 'https://api.test/v1', 'https://api.test/V1', false],
    ['another path', 'https://api.test/v1', 'https://api.test/v2', false],
    ['a user part', 'https://api.test/v1', 'https://me@api.test/v1', false],
    ['an address against none', 'https://api.test/v1', '', false],
    ['no address on both sides', '', '   ', true],
  ])('%s', (_case, a, b, same) => {
    expect(sameKeyAddress(a, b)).toBe(same);
    expect(sameKeyAddress(b, a)).toBe(same);
  });

  it.each<[unknown, string]>([
    ['  HTTPS://API.Test:443/v1// ', 'https://api.test/v1'],
    ['http://Host.test:8080/Path/', 'http://host.test:8080/Path'],
    ['not an address/', 'not an address'],
    [42, ''],
    [undefined, ''],
  ])('%j is kept as %j', (input, kept) => {
    expect(keyAddressOf(input)).toBe(kept);
  });
});
