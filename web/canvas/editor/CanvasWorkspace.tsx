import '@xyflow/react/dist/style.css';
import './editor.css';
import { ReactFlowProvider } from '@xyflow/react';
import { CanvasContextMenu } from './CanvasContextMenu';
import { CanvasEditor } from './CanvasEditor';
import { LeftPanelHost } from './LeftPanelHost';
import { NodeEditPanel } from './NodeEditPanel';
import { CanvasCommandsProvider } from './commandContext';
import { SlashMenu } from './SlashMenu';

/** The canvas half of the canvas page: the graph view and, in one graph scope, its pop-ups and panels. */
export function CanvasWorkspace() {
  return (
    <div className="canvas-wrap">
      <ReactFlowProvider>
        <CanvasCommandsProvider>
          <CanvasEditor />
          <SlashMenu />
          <CanvasContextMenu />
          <NodeEditPanel />
          <LeftPanelHost />
        </CanvasCommandsProvider>
      </ReactFlowProvider>
    </div>
  );
}
