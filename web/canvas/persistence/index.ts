export * from './snapshot';
export * from './storage';
export * from './assets';
export * from './changeRule';
export * from './saveStatusStore';
export * from './inflight';
export * from './mirror';
export * from './catalogue';
export {
  startCanvasAutosave,
  requestCanvasSave,
  buildCanvasSnapshot,
  readStartSnapshot,
  canvasStartState,
  createCanvasAutosave,
  resumeCanvasJobs,
  resetCanvasAutosave,
  AUTOSAVE_DELAY_MS,
  RESUME_DELAY_MS,
  type CanvasAutosave,
  type AutosaveDeps,
} from './autosave';
