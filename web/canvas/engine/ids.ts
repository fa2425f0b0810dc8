import { randomSymbols } from '../../core/ids';
import type { NodeKind } from './catalogue';

export const newNodeId = (kind: NodeKind) => `${kind}-${randomSymbols(6)}`;
export const newGroupId = () => `group-${randomSymbols(6)}`;
export const newCharacterId = () => `char-${randomSymbols(6)}`;
export const newShotId = () => randomSymbols(21);
