import { Trash2, Users } from 'lucide-react';
import { useCanvasStore } from '../engine';
import { panelTexts } from './panelCatalogue';
import { characterPromptLine } from './panelLogic';

/** The canvas's characters; a click opens the node a character was taken from. */
export function CharacterLibraryPanel() {
  const characters = useCanvasStore((s) => s.characters);
  const s = () => useCanvasStore.getState();
  return (
    <div className="clp-panel">
      <div className="lp-head">{panelTexts.charactersTitle}</div>
      {characters.length === 0 ? (
        <div className="clp-empty">
          <Users size={40} className="clp-empty-icon" />
          <span>{panelTexts.noCharacters}</span>
          <span className="clp-empty-hint">{panelTexts.noCharactersHint}</span>
        </div>
      ) : (
        <div className="clp-list">
          {characters.map((c) => (
            <div key={c.id} className="lp-item hover-soft-bg" role="button" tabIndex={0} data-character={c.id} onClick={() => s().setEditingNode(c.nodeId)}>
              <span className="lp-item-tile">
                <Users size={16} />
              </span>
              <span className="lp-item-text">
                <span className="lp-item-name">{c.name}</span>
                <span className="lp-item-prompt">{characterPromptLine(c.prompt)}</span>
              </span>
              <button
                type="button"
                className="lp-item-remove"
                title={panelTexts.removeCharacter}
                aria-label={panelTexts.removeCharacter}
                onClick={(e) => {
                  e.stopPropagation();
                  s().removeCharacter(c.id);
                }}
              >
                <Trash2 size={14} />
              </button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
