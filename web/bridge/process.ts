import { invoke } from './index';

/** Closes the program cleanly and starts it again with the same arguments; never settles. */
export async function relaunch(): Promise<void> {
  await invoke('process.restart');
}
