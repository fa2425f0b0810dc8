import { lazy, Suspense } from 'react';
import { useSettingsStore } from './settingsStore';

const SettingsDialog = lazy(() => import('./dialog/SettingsDialog').then((m) => ({ default: m.SettingsDialog })));

/** Where the shell mounts the settings dialog; its code loads the first time it opens. */
export function SettingsDialogSlot() {
  const open = useSettingsStore((s) => s.settingsModalOpen);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <SettingsDialog />
    </Suspense>
  );
}
