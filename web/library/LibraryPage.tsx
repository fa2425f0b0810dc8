import { Button, Menu, TextInput } from '@mantine/core';
import { ArrowRight, ChevronDown, Folder, LayoutGrid, Layers, List, Search, Upload } from 'lucide-react';
import { useMemo, useRef, useState, type ChangeEvent } from 'react';
import { useNavigate } from 'react-router';
import { useCanvasStore } from '../canvas/engine/store/canvasStore';
import { isAssetRef } from '../gateway/mediaStore';
import { ConfirmDialog } from '../kit/ConfirmDialog';
import { useNoticeStore } from '../core/noticeStore';
import { libraryText as t } from './catalogue';
import { LibraryFolderBar } from './LibraryFolderBar';
import { canvasTarget, emptyTitle, importFiles, materialNode, shownMaterials } from './libraryView';
import type { MaterialCardActions } from './MaterialCard';
import { MaterialGrid } from './MaterialGrid';
import { resolveMaterialMedia, useMaterialStore } from './materialStore';
import type { Material, MaterialFolder } from './materials';
import './library.css';

type ViewMode = 'grid' | 'list';

/** Where the move menu hangs: under the end of the move button that opened it. */
interface MoveMenu {
  material: Material;
  left: number;
  top: number;
}

/**
 * "资产中心": the material library as a grid or a list, by folder and name;
 * imports local files, files materials into folders, and puts a material on
 * the canvas as a finished node.
 */
export function LibraryPage() {
  const navigate = useNavigate();
  const materials = useMaterialStore((s) => s.materials);
  const folders = useMaterialStore((s) => s.folders);
  const selected = useMaterialStore((s) => s.selectedFolderId);
  const [mode, setMode] = useState<ViewMode>('grid');
  const [search, setSearch] = useState('');
  const [importing, setImporting] = useState(false);
  const [deletingMaterial, setDeletingMaterial] = useState<Material | null>(null);
  const [deletingFolder, setDeletingFolder] = useState<MaterialFolder | null>(null);
  const [moveMenu, setMoveMenu] = useState<MoveMenu | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const shown = useMemo(() => shownMaterials(materials, selected, search), [materials, selected, search]);

  const onFiles = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const files = Array.from(input.files ?? []);
    if (files.length === 0) return;
    setImporting(true);
    try {
      const store = useMaterialStore.getState();
      await importFiles(files, store.selectedFolderId, (m) => useMaterialStore.getState().addMaterial(m));
    } finally {
      setImporting(false);
      input.value = '';
    }
  };

  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  const actions = useMemo<MaterialCardActions>(
    () => ({
      async add(m) {
        // media still held by reference is read back before it goes onto the canvas
        const material = isAssetRef(m.url) || isAssetRef(m.thumbnail) ? ((await resolveMaterialMedia(m.id)) ?? m) : m;
        if (isAssetRef(material.url)) {
          useNoticeStore.getState().push({ tone: 'error', title: t.mediaLostTitle, detail: t.mediaLostDetail(material.name) });
          return;
        }
        const usable = isAssetRef(material.thumbnail) ? { ...material, thumbnail: '' } : material;
        const canvas = useCanvasStore.getState();
        const page = canvasTarget(canvas.activePageId);
        if (!canvas.activePageId) canvas.setActivePage(page);
        const { kind, data } = materialNode(usable);
        useCanvasStore.getState().addNode(kind, undefined, data);
        navigateRef.current(`/canvas/${page}`);
      },
      move(m, button) {
        const r = button.getBoundingClientRect();
        setMoveMenu({ material: m, left: r.right, top: r.bottom });
      },
      remove: setDeletingMaterial,
    }),
    [],
  );

  return (
    <div className="lib-page">
      <div className="lib-head">
        <div className="lib-title">{t.title}</div>
        <div className="lib-desc">{t.description}</div>
      </div>
      <div className="lib-toolbar">
        <div className="lib-toolbar-side">
          <TextInput
            className="lib-search"
            classNames={{ input: 'lib-search-input' }}
            variant="default"
            size="xs"
            w={280}
            leftSection={<Search size={13} />}
            placeholder={t.searchPlaceholder}
            aria-label={t.searchPlaceholder}
            value={search}
            onChange={(e) => setSearch(e.currentTarget.value)}
          />
          <div className="lib-count">
            {t.count(shown.length)}
            <ChevronDown size={12} />
          </div>
        </div>
        <div className="lib-toolbar-side">
          <div className="lib-view">
            <button
              type="button"
              className={`lib-view-btn${mode === 'grid' ? ' is-active' : ''}`}
              aria-label={t.gridView}
              aria-pressed={mode === 'grid'}
              onClick={() => setMode('grid')}
            >
              <LayoutGrid size={14} />
            </button>
            <button
              type="button"
              className={`lib-view-btn${mode === 'list' ? ' is-active' : ''}`}
              aria-label={t.listView}
              aria-pressed={mode === 'list'}
              onClick={() => setMode('list')}
            >
              <List size={14} />
            </button>
          </div>
          <input ref={fileInput} className="lib-file-input" type="file" accept={t.importAccept} multiple hidden onChange={(e) => void onFiles(e)} />
          <Button
            className="lib-import"
            variant="outline"
            leftSection={<Upload size={13} />}
            loading={importing}
            onClick={() => fileInput.current?.click()}
          >
            {t.importFiles}
          </Button>
          <Button
            className="lib-to-canvas"
            rightSection={<ArrowRight size={13} />}
            onClick={() => navigate(`/canvas/${canvasTarget(useCanvasStore.getState().activePageId)}`)}
          >
            {t.toCanvas}
          </Button>
        </div>
      </div>
      <LibraryFolderBar onAskDelete={setDeletingFolder} />
      {shown.length === 0 ? (
        <div className="lib-empty">
          <Layers size={40} strokeWidth={1.2} className="lib-empty-icon" />
          <div className="lib-empty-title">{emptyTitle(materials.length, selected)}</div>
          <div className="lib-empty-hint">{t.emptyHint}</div>
        </div>
      ) : (
        <MaterialGrid
          materials={shown}
          list={mode === 'list'}
          actions={actions}
        />
      )}
      {moveMenu ? (
        <Menu opened onChange={(open) => !open && setMoveMenu(null)} position="bottom-end" withinPortal>
          <Menu.Target>
            <span className="lib-menu-anchor" style={{ left: moveMenu.left, top: moveMenu.top }} />
          </Menu.Target>
          <Menu.Dropdown className="lib-move-menu">
            <Menu.Item leftSection={<Layers size={13} />} onClick={() => useMaterialStore.getState().moveMaterialToFolder([moveMenu.material.id], null)}>
              {t.moveToAll}
            </Menu.Item>
            {folders.map((f) => (
              <Menu.Item
                key={f.id}
                leftSection={<Folder size={13} />}
                onClick={() => useMaterialStore.getState().moveMaterialToFolder([moveMenu.material.id], f.id)}
              >
                {f.name}
              </Menu.Item>
            ))}
          </Menu.Dropdown>
        </Menu>
      ) : null}
      {deletingMaterial ? (
        <ConfirmDialog
          title={t.deleteMaterialTitle}
          message={t.deleteMaterialMessage(deletingMaterial.name)}
          confirmLabel={t.deleteConfirm}
          danger
          onConfirm={() => {
            useMaterialStore.getState().deleteMaterial(deletingMaterial.id);
            setDeletingMaterial(null);
          }}
          onCancel={() => setDeletingMaterial(null)}
        />
      ) : null}
      {deletingFolder ? (
        <ConfirmDialog
          title={t.deleteFolderTitle}
          message={t.deleteFolderMessage(deletingFolder.name)}
          confirmLabel={t.deleteConfirm}
          danger
          onConfirm={() => {
            useMaterialStore.getState().deleteFolder(deletingFolder.id);
            setDeletingFolder(null);
          }}
          onCancel={() => setDeletingFolder(null)}
        />
      ) : null}
    </div>
  );
}
