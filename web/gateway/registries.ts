import { initBlobRefCache } from './mediaStore';
import { initRunningTaskRegistry } from './taskRegistry';

/** Creates the gateway's registries: the large-media cache and the running video jobs. */
export function initGatewayRegistries(): void {
  initBlobRefCache();
  initRunningTaskRegistry();
}
