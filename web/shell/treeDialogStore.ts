/**
 * The dialogs the sidebar's project tree opens, held by the shell so that
 * they outlive the tree (which is not drawn while the sidebar is a rail).
 * In memory only.
 */
import { create } from 'zustand';
import type { CanvasItem } from '../projects/projectTree';

export interface TreeDialogState {
  /** The new-page dialog: closed, or open with the project it is preset to. */
  newPage: { open: boolean; presetFolderId: string | null };
  /** The entry waiting for the delete confirmation. */
  pendingDelete: CanvasItem | null;
  openNewPage(presetFolderId: string | null): void;
  closeNewPage(): void;
  askDelete(item: CanvasItem): void;
  clearDelete(): void;
}

export const useTreeDialogStore = create<TreeDialogState>()((set) => ({
  newPage: { open: false, presetFolderId: null },
  pendingDelete: null,
  openNewPage: (presetFolderId) => set({ newPage: { open: true, presetFolderId } }),
  closeNewPage: () => set((s) => ({ newPage: { open: false, presetFolderId: s.newPage.presetFolderId } })),
  askDelete: (item) => set({ pendingDelete: item }),
  clearDelete: () => set({ pendingDelete: null }),
}));
