import { cancelRunningTask, hasRunningTask } from '../gateway/taskRegistry';
import { initGatewayRegistries } from '../gateway/registries';
import { initCreditsStore } from '../canvas/engine/creditsStore';
import { registerRunningJobRegistry } from '../canvas/engine/seams';
import { initCanvasStore } from '../canvas/engine/store/canvasStore';
import { canvasStartState, readStartSnapshot, startCanvasAutosave } from '../canvas/persistence/autosave';
import { initSaveStatusStore } from '../canvas/persistence/saveStatusStore';
import { initMaterialStore } from '../library/materialStore';
import { startKeyVault } from '../settings/keyVault';
import { initSettingsStore } from '../settings/settingsStore';
import { initSkillWorkflows } from '../settings/skillWorkflows';
import { initChatStateStore } from '../chat/chatStateStore';
import { initProjectStore } from '../projects/projectStore';
import { initNoticeStore } from '../core/noticeStore';

/**
 * Creates the interface's stores in their fixed order, each restoring its own
 * records. Runs once, before the first render.
 */
export function startInterface(): void {
  // 1. project tree (restores "varnel-projects-v1")
  initProjectStore();
  // 2. notices
  initNoticeStore();
  // 3. built-in skill workflows by command
  initSkillWorkflows();
  // 4. settings (restores "qk-settings-storage" synchronously)
  initSettingsStore();
  // 5. key vault synchronisation in the background, and the vault's write-back
  void startKeyVault();
  // 6. large-media cache and the running-task registry
  initGatewayRegistries();
  registerRunningJobRegistry({ cancelRunningTask, hasRunningTask });
  // 7. canvas snapshot
  readStartSnapshot();
  // 8. credits
  initCreditsStore();
  // 9. material library (reads its lists, starts reading media back, takes the runs' results)
  initMaterialStore();
  // 10. save status
  initSaveStatusStore();
  // 11. canvas store and its autosave
  startCanvasAutosave(initCanvasStore(canvasStartState()));
  // 12. chat conversations (restores "varnel-chat-state-v1")
  initChatStateStore();
}
