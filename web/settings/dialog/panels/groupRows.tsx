/** Rows that show one field of a preference group and write it back through the group's setter. */
import { useSettingsStore } from '../../settingsStore';
import type { SettingsData, SettingsState } from '../../types';
import type { NumberInputRule } from '../../inputRules';
import { SettingsInput } from '../kit/SettingsInput';
import { SettingsNumber } from '../kit/SettingsNumber';
import { SettingsRow } from '../kit/SettingsRow';
import { SettingsToggle } from '../kit/SettingsToggle';

type Group = 'general' | 'storage' | 'network' | 'memory' | 'wechat' | 'library' | 'comfyui' | 'advanced' | 'update';
type FieldOf<G extends Group, T> = { [K in keyof SettingsData[G]]: SettingsData[G][K] extends T ? K : never }[keyof SettingsData[G]];

const setters = {
  general: 'setGeneral',
  storage: 'setStorage',
  network: 'setNetwork',
  memory: 'setMemory',
  wechat: 'setWechat',
  library: 'setLibrary',
  comfyui: 'setComfyui',
  advanced: 'setAdvanced',
  update: 'setUpdate',
} as const satisfies Record<Group, keyof SettingsState>;

function useField<G extends Group, V>(group: G, field: keyof SettingsData[G]) {
  const value = useSettingsStore((s) => s[group][field]) as V;
  const set = (v: V) => (useSettingsStore.getState()[setters[group]] as (patch: object) => void)({ [field]: v });
  return [value, set] as const;
}

interface RowText {
  label: string;
  desc?: string;
}

export function ToggleRow<G extends Group>({ group, field, label, desc }: RowText & { group: G; field: FieldOf<G, boolean> }) {
  const [on, set] = useField<G, boolean>(group, field);
  return (
    <SettingsRow label={label} desc={desc}>
      <SettingsToggle checked={on} label={label} onChange={set} />
    </SettingsRow>
  );
}

export function NumberRow<G extends Group>({
  group,
  field,
  label,
  desc,
  rule,
  width,
}: RowText & { group: G; field: FieldOf<G, number>; rule: NumberInputRule; width: number }) {
  const [value, set] = useField<G, number>(group, field);
  return (
    <SettingsRow label={label} desc={desc}>
      <SettingsNumber value={value} rule={rule} width={width} label={label} onChange={set} />
    </SettingsRow>
  );
}

export function TextRow<G extends Group>({
  group,
  field,
  label,
  desc,
  placeholder,
  width,
  type,
}: RowText & { group: G; field: FieldOf<G, string>; placeholder?: string; width: number; type?: 'text' | 'password' }) {
  const [value, set] = useField<G, string>(group, field);
  return (
    <SettingsRow label={label} desc={desc}>
      <SettingsInput value={value} onChange={set} placeholder={placeholder} width={width} label={label} type={type} />
    </SettingsRow>
  );
}
