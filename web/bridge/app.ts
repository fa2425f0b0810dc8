import { invoke } from './index';

export function version(): Promise<string> {
  return invoke<string>('app.version');
}
