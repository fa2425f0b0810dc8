import { Trash2, TriangleAlert } from 'lucide-react';
import { useShallow } from 'zustand/react/shallow';
import { categoryLabels } from '../../../gateway/models';
import { ownEntry } from '../../../gateway/ownEntry';
import { keptKeyTexts } from '../../catalogue';
import { useSettingsStore } from '../../settingsStore';
import { keptKeysTexts as t, staleKeyTexts } from '../catalogue';
import { SettingsButton } from '../kit/SettingsButton';

function KeptKeyRow({ id }: { id: string }) {
  const entry = useSettingsStore((s) => ownEntry(s.keptModelKeys, id));
  const bound = useSettingsStore((s) => ownEntry(s.keyAddresses.models, id) ?? '');
  if (!entry) return null;
  const name = keptKeyTexts.configName(entry.name || id, ownEntry<string>(categoryLabels, entry.category));
  return (
    <div className="stg-kept-row" data-kept-id={id}>
      <div className="stg-kept-text">
        <div className="stg-kept-name">{name}</div>
        <div className="stg-kept-address">{t.address(bound)}</div>
      </div>
      <SettingsButton size="sm" variant="danger" icon={Trash2} onClick={() => useSettingsStore.getState().removeKeptModelKey(id)}>
        {staleKeyTexts.remove}
      </SettingsButton>
    </div>
  );
}

/**
 * Keys of configurations the settings no longer hold: named, with the address
 * each was entered for, and removable one by one. Shown only while there are any.
 */
export function KeptKeys() {
  const ids = useSettingsStore(useShallow((s) => Object.keys(s.keptModelKeys)));
  if (ids.length === 0) return null;
  return (
    <div className="stg-kept" role="region" aria-label={t.title}>
      <div className="stg-kept-head">
        <TriangleAlert size={14} />
        {t.title}
      </div>
      <div className="stg-kept-desc">{t.desc}</div>
      {ids.map((id) => (
        <KeptKeyRow key={id} id={id} />
      ))}
    </div>
  );
}
