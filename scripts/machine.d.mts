export function usableCores(): number;
export const MAX_TIME_SCALE: number;
export function givenScale(text: string | undefined): number | null;
export function timeScale(): number;
export function ceiling(ms: number): number;
export function browserWorkers(): number;
