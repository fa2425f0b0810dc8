import { describe, expect, it } from 'vitest';
import { imageSizeFor, mapImageQuality } from './clients';
import { kindCategory } from './models';
import { resolveModelIn } from './resolve';

// Names every plain object inherits: node parameters and model references come
// from stored projects, so none of them may be taken for a table entry.
const inherited = ['constructor', 'toString', '__proto__', 'hasOwnProperty', 'valueOf'];

describe('table lookups ignore inherited names', () => {
  it.each(inherited)('%s', (name) => {
    expect(kindCategory(name)).toBe('chat');
    expect(imageSizeFor({ ratio: name })).toBe('1024x768');
    expect(imageSizeFor({ resolution: name })).toBe('1024x768');
    expect(mapImageQuality(name)).toBe(name);

    // a configuration named like that, without a model id: no alias applies
    const model = resolveModelIn(
      {
        globalApi: { baseUrl: 'https://api.example.test/v1', apiKey: 'sk-x' },
        modelConfigs: { chat: [{ id: 'c1', name, useGlobal: true, modelId: '', enabled: true }] },
      },
      { category: 'chat', ref: name },
    );
    expect(model.isMock).toBe(true);
    expect(model.realModelId).toBeTypeOf('string');
  });
});
