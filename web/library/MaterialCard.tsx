import { FileText, Image, Music, Video, type LucideIcon } from 'lucide-react';
import { memo } from 'react';
import { libraryText, materialTypeLabels } from './catalogue';
import { materialPreview, type Material, type MaterialType } from './materials';

export const materialTypeIcons: Record<MaterialType, LucideIcon> = {
  image: Image,
  video: Video,
  audio: Music,
  prompt: FileText,
};

export interface MaterialCardActions {
  add(m: Material): void;
  /** Opens the move menu under the end of `button`. */
  move(m: Material, button: HTMLElement): void;
  remove(m: Material): void;
}

interface Props {
  material: Material;
  list: boolean;
  /** The name is longer than its line: it is clipped, ending in an ellipsis. */
  clipName: boolean;
  actions: MaterialCardActions;
}

/**
 * The picture area: the thumbnail, a video's own first frame, or the type icon.
 * A card is drawn only in and near the view, so its picture loads at once
 * (loading it lazily would only have it drawn a second time a frame later).
 */
function Preview({ material }: { material: Material }) {
  const preview = materialPreview(material);
  if (preview.kind === 'picture') return <img className="lib-card-img" src={preview.src} alt="" decoding="async" draggable={false} />;
  if (preview.kind === 'video') return <video className="lib-card-img" src={preview.src} muted playsInline preload="metadata" />;
  const Icon = materialTypeIcons[material.type];
  return <Icon className="lib-card-icon" size={26} />;
}

/** One material: its picture, name, type, and the buttons that add, move and delete it (their icons are the stylesheet's pictures). */
export const MaterialCard = memo(function MaterialCard({ material, list, clipName, actions }: Props) {
  return (
    <div className={`lib-card${list ? ' is-list' : ''}`} data-material={material.id}>
      <div className="lib-card-thumb">
        <Preview material={material} />
      </div>
      <div className="lib-card-body">
        <div className={`lib-card-name${clipName ? ' is-clipped' : ''}`} title={material.name}>
          {material.name}
        </div>
        <div className="lib-card-row">
          <span className="lib-card-type">{materialTypeLabels[material.type]}</span>
          <button type="button" className="lib-card-add" onClick={() => actions.add(material)}>
            {libraryText.addToCanvas}
          </button>
          <button
            type="button"
            className="lib-card-btn"
            aria-label={libraryText.moveTip}
            data-tip={libraryText.moveTip}
            onClick={(e) => actions.move(material, e.currentTarget)}
          />
          <button
            type="button"
            className="lib-card-btn lib-card-del"
            aria-label={libraryText.deleteTip}
            data-tip={libraryText.deleteTip}
            onClick={() => actions.remove(material)}
          />
        </div>
      </div>
    </div>
  );
});
