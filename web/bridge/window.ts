import { invoke } from './index';

const label = 'main';

export function minimize(): Promise<unknown> {
  return invoke('window.minimize', { label });
}
export function toggleMaximize(): Promise<unknown> {
  return invoke('window.toggle_maximize', { label });
}
export function close(): Promise<unknown> {
  return invoke('window.close', { label });
}
