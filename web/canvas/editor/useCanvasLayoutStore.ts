/**
 * How the canvas page arranges the canvas and the chat panel, and the request
 * the chat panel posts first. Kept in memory only: every start of the program
 * begins with the defaults, so the store restores nothing and needs no place
 * in the start-up order.
 */
import { create } from 'zustand';

export type LayoutMode = 'chat-canvas' | 'chat-only' | 'canvas-only';
export type PanelPosition = 'left' | 'right';

export const panelWidthLimits = { min: 280, max: 600 } as const;
export const defaultPanelWidth = 380;

export interface CanvasLayoutState {
  layoutMode: LayoutMode;
  panelPosition: PanelPosition;
  panelWidth: number;
  /** First message the chat panel posts when the page it is meant for opens. */
  initialPrompt: string;
  /** The canvas page the initial prompt belongs to; no other page's chat posts it. */
  initialPromptPageId: string;
  setLayoutMode(mode: LayoutMode): void;
  setPanelPosition(side: PanelPosition): void;
  setPanelWidth(px: number): void;
  setInitialPrompt(text: string, pageId?: string): void;
  /** The initial prompt when it is meant for this page, cleared as it is taken; else "". */
  takeInitialPrompt(pageId: string): string;
}

export const clampPanelWidth = (px: number) =>
  Math.max(panelWidthLimits.min, Math.min(panelWidthLimits.max, Number.isFinite(px) ? px : defaultPanelWidth));

export const useCanvasLayoutStore = create<CanvasLayoutState>()((set, get) => ({
  layoutMode: 'chat-canvas',
  panelPosition: 'right',
  panelWidth: defaultPanelWidth,
  initialPrompt: '',
  initialPromptPageId: '',
  setLayoutMode: (layoutMode) => set({ layoutMode }),
  setPanelPosition: (panelPosition) => set({ panelPosition }),
  setPanelWidth: (px) => set({ panelWidth: clampPanelWidth(px) }),
  setInitialPrompt: (initialPrompt, pageId = '') => set({ initialPrompt, initialPromptPageId: initialPrompt ? pageId : '' }),
  takeInitialPrompt(pageId) {
    const { initialPrompt, initialPromptPageId } = get();
    if (!initialPrompt || initialPromptPageId !== pageId) return '';
    set({ initialPrompt: '', initialPromptPageId: '' });
    return initialPrompt;
  },
}));
