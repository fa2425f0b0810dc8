export function usableCores(): number;
export function timeScale(): number;
export function ceiling(ms: number): number;
export function browserWorkers(): number;
