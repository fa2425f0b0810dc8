import { Background, BackgroundVariant, ReactFlowProvider, useReactFlowStoreApi } from '@xyflow/react';
import { act, render } from '@testing-library/react';
import { expect, it } from 'vitest';
import { CanvasDots } from './CanvasDots';

type Stores = ReturnType<typeof useReactFlowStoreApi>;

/** The drawing of a background, without the pattern's name. */
function drawing(svg: Element | null | undefined) {
  const attrs = (el: Element | null | undefined) =>
    Object.fromEntries([...(el?.attributes ?? [])].filter((a) => a.name !== 'id' && a.name !== 'fill').map((a) => [a.name, a.value]));
  return { svg: attrs(svg), pattern: attrs(svg?.querySelector('pattern')), dot: attrs(svg?.querySelector('circle')), rect: attrs(svg?.querySelector('rect')) };
}

it('draws the dots the way the graph library draws them, and moves them with the view', () => {
  let stores: Stores | null = null;
  const Grab = () => {
    stores = useReactFlowStoreApi();
    return null;
  };
  const view = render(
    <ReactFlowProvider>
      <Grab />
      <div data-who="library">
        <Background id="library" variant={BackgroundVariant.Dots} gap={22} size={2} color="#333333" />
      </div>
      <div data-who="ours">
        <CanvasDots gap={22} size={2} color="#333333" />
      </div>
    </ReactFlowProvider>,
  );
  const library = () => drawing(view.container.querySelector('[data-who="library"] svg'));
  const ours = () => drawing(view.container.querySelector('[data-who="ours"] svg'));

  expect(ours().pattern.width).toBe('22');
  expect(ours()).toEqual(library());
  // A pan, a zoom in, and a zoom far out with the view left of and above the origin.
  for (const transform of [
    [130, -47, 1],
    [-1234.5, 877.25, 1.7],
    [-90_001, -33_333.3, 0.15],
  ] as const) {
    act(() => stores!.viewportStore.setState({ transform: [...transform] }));
    expect(ours()).toEqual(library());
  }
  // Our pattern is the one our rect fills.
  const svg = view.container.querySelector('[data-who="ours"] svg');
  expect(svg?.querySelector('rect')?.getAttribute('fill')).toBe(`url(#${svg?.querySelector('pattern')?.id})`);
});
