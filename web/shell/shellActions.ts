import { closeWindow, minimizeWindow, toggleMaximizeWindow } from '../bridge/desktop';
import { openSettings } from '../settings/settingsStore';
import { redoCanvas, undoCanvas } from '../core/canvasHistory';
import type { ShellAction } from './catalogue';
import { requestCreateProject } from '../core/projectSeam';

export interface ShellActionContext {
  navigate(path: string): void;
  toggleSidebar(): void;
}

/** Carries out what a menu entry of the shell stands for. */
export function runShellAction(action: ShellAction, ctx: ShellActionContext): void {
  switch (action.kind) {
    case 'go':
      ctx.navigate(action.path);
      return;
    case 'settings':
      openSettings(action.panel);
      return;
    case 'createProject':
      requestCreateProject();
      return;
    case 'undo':
      undoCanvas();
      return;
    case 'redo':
      redoCanvas();
      return;
    case 'minimize':
      void minimizeWindow();
      return;
    case 'toggleMaximize':
      void toggleMaximizeWindow();
      return;
    case 'close':
      void closeWindow();
      return;
    case 'toggleSidebar':
      ctx.toggleSidebar();
      return;
    case 'none':
      return;
  }
}
