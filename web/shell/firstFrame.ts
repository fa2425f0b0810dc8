/**
 * The start page's first frame as plain markup: the window's bars and the
 * page's title, drawn by the browser from the document alone while the
 * interface's code is still loading. The interface replaces it with the same
 * elements at the same places when it mounts (the root is cleared in the
 * mount's commit), so the user sees the title at once and nothing moves.
 *
 * Its root is marked data-first-frame (the interface's own is not).
 * Built into index.html; kept to what the first render of the start page
 * draws regardless of what is stored (the sidebar always opens pinned at its
 * default width). Other routes open as before, with no frame.
 */
import { discoverTexts } from '../showcase/catalogue.ts';
import { PRODUCT_INITIAL } from '../core/catalogue.ts';
import { SIDEBAR_DEFAULT_WIDTH } from './sidebarState.ts';

/** The paths the interface opens the start page on (the site root leads there). */
const startPagePath = /^\/(discover\/?)?$/;

const escapeHtml = (text: string) =>
  text.replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c]!);

/** The frame's markup, with the same elements and classes the shell and the start page render. */
function firstFrameMarkup(): string {
  const width = `width: ${SIDEBAR_DEFAULT_WIDTH}px;`;
  return (
    '<div class="al-root" data-first-frame="">' +
    '<div class="al-topbar" data-drag-region="true"></div>' +
    '<div class="al-body">' +
    `<div class="al-sidebar-slot" style="${width}"><aside class="al-sidebar is-pinned" style="${width}"></aside></div>` +
    '<main class="al-content"><div class="al-content-inner"><div class="dp-scroll">' +
    '<div class="dp-spacer"></div>' +
    '<div class="dp-sticky"><div class="dp-head">' +
    '<div class="dp-title-row">' +
    `<div class="dp-logo" aria-hidden="true">${escapeHtml(PRODUCT_INITIAL)}</div>` +
    `<h1 class="dp-title" elementtiming="dp-title">${escapeHtml(discoverTexts.productName)}</h1>` +
    '</div>' +
    `<div class="dp-subtitle">${escapeHtml(discoverTexts.subtitle)}</div>` +
    '</div></div>' +
    '</div></div></main>' +
    '</div>' +
    '</div>'
  );
}

/**
 * The script placed right after the empty root: on the start page's paths it
 * puts the frame in before the document is first drawn.
 */
export function firstFrameScript(): string {
  const markup = JSON.stringify(firstFrameMarkup()).replace(/</g, '\\u003c');
  return (
    `<script>if (${startPagePath}.test(location.pathname)) ` +
    `document.getElementById('root').innerHTML = ${markup};</script>`
  );
}
