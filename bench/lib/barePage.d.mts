export function bareBundle(prefix: string, source: string): Promise<string>;
export function entryBundle(prefix: string, entry: string): Promise<string>;
