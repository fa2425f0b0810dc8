/** The model gateway: resolution, one error type, provider clients, video jobs and the large-media store. */
export * from './aiError';
export * from './request';
export * from './models';
export * from './demo';
export * from './resolve';
export * from './clients';
export * from './media';
export * from './mediaStore';
export * from './taskRegistry';
export * from './video';
export {
  dispatchGeneration,
  chatComplete,
  testConnection,
  optimizePrompt,
  type DispatchRequest,
  type DispatchResult,
  type DispatchExtra,
  type ChatCompleteOptions,
  type ConnectionTestResult,
} from './dispatch';
export { initGatewayRegistries } from './registries';
