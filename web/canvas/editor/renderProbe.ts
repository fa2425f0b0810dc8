import { renderCounter } from '../../core/testHooks';

/**
 * Counts card renders per node id when a test or benchmark asks for it by
 * placing `cardRenders: {}` in the window's test hooks before start-up.
 */
export const noteCardRender = renderCounter('cardRenders');
