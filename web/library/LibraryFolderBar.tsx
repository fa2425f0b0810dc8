import { Tooltip } from '@mantine/core';
import { Folder, Layers, Plus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { NameField } from '../kit/NameField';
import { cleanName } from '../core/names';
import { libraryText as t } from './catalogue';
import { folderCounts } from './libraryView';
import { useMaterialStore } from './materialStore';
import type { MaterialFolder } from './materials';

/**
 * The folder chips: all materials, one chip per folder (double-click
 * renames), the add chip, and the selected folder's rename and delete.
 */
export function LibraryFolderBar({ onAskDelete }: { onAskDelete(folder: MaterialFolder): void }) {
  const folders = useMaterialStore((s) => s.folders);
  const materials = useMaterialStore((s) => s.materials);
  const selected = useMaterialStore((s) => s.selectedFolderId);
  const [creating, setCreating] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const counts = useMemo(() => folderCounts(materials), [materials]);
  const store = useMaterialStore.getState;
  const selectedFolder = selected === null ? undefined : folders.find((f) => f.id === selected);

  return (
    <div className="lib-folders">
      <button type="button" className={`lib-chip${selected === null ? ' is-active' : ''}`} onClick={() => store().setSelectedFolder(null)}>
        <Layers size={13} /> {t.all}
        <span className="lib-chip-count">{materials.length}</span>
      </button>
      {folders.map((f) =>
        renaming === f.id ? (
          <NameField
            key={f.id}
            initial={f.name}
            className="lib-folder-input"
            ariaLabel={t.renameFolder}
            onCommit={(text) => store().renameFolder(f.id, text)}
            onEnd={() => setRenaming(null)}
          />
        ) : (
          <Tooltip key={f.id} label={t.renameTip} openDelay={400}>
            <button
              type="button"
              className={`lib-chip${selected === f.id ? ' is-active' : ''}`}
              data-folder={f.id}
              onClick={() => store().setSelectedFolder(f.id)}
              onDoubleClick={() => setRenaming(f.id)}
            >
              <Folder size={13} />
              <span className="lib-chip-name">{f.name}</span>
              <span className="lib-chip-count">{counts.get(f.id) ?? 0}</span>
            </button>
          </Tooltip>
        ),
      )}
      {creating ? (
        <NameField
          initial=""
          className="lib-folder-input"
          ariaLabel={t.folderPlaceholder}
          placeholder={t.folderPlaceholder}
          onCommit={(text) => {
            if (cleanName(text)) store().addFolder(text, null);
          }}
          onEnd={() => setCreating(false)}
        />
      ) : (
        <button type="button" className="lib-chip lib-chip-add" onClick={() => setCreating(true)}>
          <Plus size={13} /> {t.newFolder}
        </button>
      )}
      {selectedFolder ? (
        <>
          <button type="button" className="lib-folder-action" onClick={() => setRenaming(selectedFolder.id)}>
            {t.renameFolder}
          </button>
          <button type="button" className="lib-folder-action is-danger" onClick={() => onAskDelete(selectedFolder)}>
            {t.deleteFolder}
          </button>
        </>
      ) : null}
    </div>
  );
}
