import { ReactFlowProvider } from '@xyflow/react';
import { render } from '@testing-library/react';
import { beforeEach, expect, it } from 'vitest';
import { initCanvasStore, useCanvasStore } from '../engine';
import { CanvasCommandsProvider, runCanvasCommand } from './commandContext';
import { lastCommandRun } from './commands';

beforeEach(() => {
  initCanvasStore();
});

const mount = () =>
  render(
    <ReactFlowProvider>
      <CanvasCommandsProvider>
        <div />
      </CanvasCommandsProvider>
    </ReactFlowProvider>,
  );

it('runs a command from beside the workspace on the canvas on screen, and nothing once it is gone', () => {
  expect(runCanvasCommand('add-node', 'chat', { kind: 'text', point: { x: 10, y: 20 } })).toBe(false);
  expect(useCanvasStore.getState().nodes).toHaveLength(0);

  const view = mount();
  expect(runCanvasCommand('add-node', 'chat', { kind: 'text', point: { x: 10, y: 20 } })).toBe(true);
  expect(lastCommandRun()).toEqual({ name: 'add-node', source: 'chat', acted: true });
  const [added] = useCanvasStore.getState().nodes;
  expect(added).toMatchObject({ type: 'text', position: { x: 10, y: 20 } });

  // A command that cannot act in this state reports so and changes nothing.
  expect(runCanvasCommand('auto-layout', 'chat')).toBe(false);

  view.unmount();
  expect(runCanvasCommand('add-node', 'chat', { kind: 'image', point: { x: 0, y: 0 } })).toBe(false);
  expect(useCanvasStore.getState().nodes).toHaveLength(1);
});
