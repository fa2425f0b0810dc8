/** The local compliance screen and the sample shot list of script nodes. */
import { newShotId } from '../ids';
import type { ComplianceResult, Shot } from '../types';

export const complianceWords = ['暴力', '血腥', '色情', '裸露', '毒品', '枪支', '恐怖', '赌博', '自杀', '仇恨'] as const;

export const complianceDelayMs = 200;
export const shotListDelayMs = 1_500;

/** The screen's verdict on a node's prompt and result. */
export function screenText(prompt: string | undefined, result: string | undefined): Exclude<ComplianceResult, 'checking'> {
  const text = `${prompt ?? ''}\n${result ?? ''}`.toLowerCase();
  return complianceWords.some((w) => text.includes(w)) ? 'warning' : 'pass';
}

const sampleRows: ReadonlyArray<Omit<Shot, 'id'>> = [
  { index: 1, shotType: '全景', description: '开场全景', character: '主角', cameraMovement: '固定' },
  { index: 2, shotType: '中景', description: '主角行进', character: '主角', cameraMovement: '跟随' },
  { index: 3, shotType: '特写', description: '关键表情特写', character: '主角', cameraMovement: '推镜' },
];

/** The three sample shots, each with a new id. */
export function sampleShots(): Shot[] {
  return sampleRows.map((r) => ({ id: newShotId(), ...r }));
}
