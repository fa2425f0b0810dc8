import type { Server } from 'node:http';
export function contentTypeFor(path: string): string;
export function candidates(urlPath: string): { requested: string; keys: string[] };
export function startServer(options: { root: string; port?: number; host?: string }): Promise<Server>;
