import { useLayoutEffect } from 'react';
import { useParams } from 'react-router';
import { initCanvasStore, isCanvasStoreReady, useCanvasStore } from '../engine';
import { CanvasWorkspace } from './CanvasWorkspace';

export function CanvasPage() {
  const { id = '' } = useParams();
  // Start-up creates the canvas store; a page opened before that still gets one.
  if (!isCanvasStoreReady()) initCanvasStore();
  useLayoutEffect(() => {
    useCanvasStore.getState().setActivePage(id);
  }, [id]);
  return <CanvasWorkspace />;
}
