/**
 * Whether a card's name fits on its line. A name that does not is clipped
 * and ends in an ellipsis; one that fits is drawn without a clip, since a
 * clip on every card makes each row that comes into view, and each repaint
 * of the scrolled cards, markedly dearer to draw.
 */

/** What the name's box offers: its width and its font, read from a drawn name. */
export interface NameBox {
  width: number;
  font: string;
}

/** A name this much narrower than its box or more counts as fitting (text measured two ways may differ by a fraction of a pixel). */
const SLACK_PX = 2;
/** Names measured, kept so a name scrolled past again is not measured again; dropped in full past this many. */
const MEASURED_MAX = 5000;

/** Reads the name box of a drawn name element; null where its text is spaced in a way text measuring would not see. */
export function readNameBox(el: HTMLElement): NameBox | null {
  const style = getComputedStyle(el);
  if (style.letterSpacing !== 'normal' && parseFloat(style.letterSpacing) !== 0) return null;
  if (style.wordSpacing !== 'normal' && parseFloat(style.wordSpacing) !== 0) return null;
  if (style.textTransform !== 'none') return null;
  const width = el.getBoundingClientRect().width;
  if (!(width > 0)) return null;
  return { width, font: `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}` };
}

/**
 * Answers whether a name fits in `box`, measured in the box's font; null
 * where text cannot be measured (then every name is clipped).
 */
export function nameFit(box: NameBox, canvas: () => HTMLCanvasElement = () => document.createElement('canvas')): ((name: string) => boolean) | null {
  let context: CanvasRenderingContext2D | null = null;
  try {
    context = canvas().getContext('2d');
  } catch {
    return null;
  }
  if (!context) return null;
  const g = context;
  const fallback = g.font;
  g.font = box.font;
  // a font the canvas could not take leaves its own in place
  if (g.font === fallback && box.font !== fallback) return null;
  const measured = new Map<string, number>();
  const room = box.width - SLACK_PX;
  return (name) => {
    let width = measured.get(name);
    if (width === undefined) {
      if (measured.size >= MEASURED_MAX) measured.clear();
      width = g.measureText(name).width;
      measured.set(name, width);
    }
    return width <= room;
  };
}
