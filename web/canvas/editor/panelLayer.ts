import { createContext } from 'react';

/**
 * The layer over the graph view (and over the canvas toolbar) in which open advanced panels are
 * drawn. Inside the view a panel could never rise above the toolbar: the view is one stacking layer
 * under it.
 */
export const PanelLayerContext = createContext<HTMLElement | null>(null);
