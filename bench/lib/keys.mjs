// Time from a key press to the frame that shows what it typed.

/** Presses one key in the focused box; answers the time from the key to the frame after its input. */
export async function timeKey(page, key) {
  await page.evaluate(() => {
    window.__keyTime = new Promise((resolve) => {
      let start = 0;
      const onDown = () => (start = performance.now());
      const onInput = () => {
        requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
        document.removeEventListener('keydown', onDown, true);
        document.removeEventListener('input', onInput, true);
      };
      document.addEventListener('keydown', onDown, true);
      document.addEventListener('input', onInput, true);
    });
  });
  await page.keyboard.press(key);
  return page.evaluate(() => window.__keyTime);
}
