import { EighthNote, FileText, Film, Image, Images, Plus, Type, Upload, Video, type LucideIcon } from 'lucide-react';
import { useRef, useState, type ChangeEvent, type DragEvent } from 'react';
import { NodeKindCatalogue, type NodeKindEntry } from '../engine';
import { nodeDragType } from './catalogue';
import { useRunCommand } from './commandContext';
import { GalleryDialog } from './GalleryDialog';
import { importAccept, panelKindsHidden, panelTexts } from './panelCatalogue';
import { importedNodeData, materialKindOfFile, panelDropPoint } from './panelLogic';
import { readDataUrl } from './readFile';

/** Glyphs of the kinds in the panels; a kind whose icon has none shows a plus. */
const kindGlyphs: Record<string, LucideIcon> = { Type, Image, Video, Music: EighthNote, FileText, Film };
export const panelKindGlyph = (icon: string): LucideIcon => kindGlyphs[icon] ?? Plus;

const listedKinds = NodeKindCatalogue.filter((e) => !panelKindsHidden.has(e.kind));

/** Adds nodes by kind, from local files or from the material library. */
export function AddNodePanel() {
  const run = useRunCommand('panel');
  const [importing, setImporting] = useState(false);
  const [galleryOpen, setGalleryOpen] = useState(false);
  const picker = useRef<HTMLInputElement>(null);

  const onFiles = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.currentTarget;
    const files = [...(input.files ?? [])];
    setImporting(true);
    try {
      for (const file of files) {
        const kind = materialKindOfFile(file.type);
        if (!kind) continue;
        const url = await readDataUrl(file);
        // A file that cannot be read ends the import; what came before it stays.
        if (url === null) break;
        const data = importedNodeData(kind, url, file.name);
        if (data) run('add-node', { kind, data });
      }
    } finally {
      input.value = '';
      setImporting(false);
    }
  };

  return (
    <div className="anp-panel">
      <div className="lp-head">{panelTexts.addNodeTitle}</div>
      <div className="anp-quick-row">
        <button type="button" className="anp-quick" disabled={importing} onClick={() => picker.current?.click()}>
          <Upload size={14} />
          {importing ? panelTexts.importing : panelTexts.upload}
        </button>
        <button type="button" className="anp-quick" onClick={() => setGalleryOpen(true)}>
          <Images size={14} />
          {panelTexts.fromGallery}
        </button>
        <input ref={picker} type="file" accept={importAccept} multiple hidden onChange={(e) => void onFiles(e)} data-testid="anp-file-input" />
      </div>
      <div className="anp-list">
        {listedKinds.map((entry) => (
          <KindRow key={entry.kind} entry={entry} onAdd={() => run('add-node', { kind: entry.kind, point: panelDropPoint() })} />
        ))}
      </div>
      <GalleryDialog opened={galleryOpen} onClose={() => setGalleryOpen(false)} />
    </div>
  );
}

function KindRow({ entry, onAdd }: { entry: NodeKindEntry; onAdd(): void }) {
  const Glyph = panelKindGlyph(entry.icon);
  const onDragStart = (e: DragEvent) => {
    e.dataTransfer.setData(nodeDragType, entry.kind);
    e.dataTransfer.effectAllowed = 'move';
  };
  return (
    <div className="hover-soft-bg anp-item" role="button" tabIndex={0} data-kind={entry.kind} draggable onDragStart={onDragStart} onClick={onAdd}>
      <span className="anp-item-icon" style={{ background: entry.bg, color: entry.color }}>
        <Glyph size={16} />
      </span>
      <span className="anp-item-text">
        <span className="anp-item-label">{entry.label}</span>
        <span className="anp-item-desc">{entry.description}</span>
      </span>
    </div>
  );
}
