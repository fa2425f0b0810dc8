export const CHARGE_CHECK_KEY: string;
export function watchCreditWrites(checkKey: string): void;
