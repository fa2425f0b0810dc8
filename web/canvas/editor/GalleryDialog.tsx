import { Modal } from '@mantine/core';
import { EighthNote, FileText, Image, Video, type LucideIcon } from 'lucide-react';
import { useMaterialStore, resolveMaterialMedia } from '../../library/materialStore';
import { hasUnresolvedMedia, materialPreview, type Material, type MaterialType } from '../../library/materials';
import { useRunCommand } from './commandContext';
import { panelTexts } from './panelCatalogue';
import { galleryNode } from './panelLogic';

const typeGlyphs: Record<MaterialType, LucideIcon> = { image: Image, video: Video, audio: EighthNote, prompt: FileText };

/** The material library as a grid; a picked material becomes a node on the canvas. */
export function GalleryDialog({ opened, onClose }: { opened: boolean; onClose(): void }) {
  const materials = useMaterialStore((s) => s.materials);
  const run = useRunCommand('panel');

  const pick = async (m: Material) => {
    // Media still held by reference is read back first: a reference never becomes a node's result.
    const ready = hasUnresolvedMedia(m) ? await resolveMaterialMedia(m.id) : m;
    if (!ready || hasUnresolvedMedia(ready)) return;
    const { kind, data } = galleryNode(ready);
    run('add-node', { kind, data });
    onClose();
  };

  return (
    <Modal
      opened={opened}
      onClose={onClose}
      size="lg"
      centered
      title={panelTexts.galleryTitle}
      classNames={{ content: 'anp-gallery-content', header: 'anp-gallery-header', title: 'anp-gallery-title' }}
    >
      {materials.length === 0 ? (
        <div className="anp-gallery-empty">{panelTexts.galleryEmpty}</div>
      ) : (
        <div className="anp-gallery">
          {materials.map((m) => (
            <button key={m.id} type="button" className="anp-gallery-item" title={panelTexts.galleryItemTitle(m.name)} data-material={m.id} onClick={() => void pick(m)}>
              <GalleryThumb material={m} />
              <span className="anp-gallery-name">{m.name}</span>
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}

function GalleryThumb({ material }: { material: Material }) {
  const preview = materialPreview(material);
  const Glyph = typeGlyphs[material.type];
  return (
    <span className="anp-gallery-thumb" data-preview={preview.kind}>
      {preview.kind === 'picture' && <img src={preview.src} alt="" />}
      {preview.kind === 'video' && <video src={preview.src} muted preload="metadata" />}
      {preview.kind === 'icon' && <Glyph size={22} />}
    </span>
  );
}
