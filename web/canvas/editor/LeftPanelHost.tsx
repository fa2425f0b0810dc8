import { History, Plus, Users, X, type LucideIcon } from 'lucide-react';
import { useCanvasStore } from '../engine';
import { AddNodePanel } from './AddNodePanel';
import { CharacterLibraryPanel } from './CharacterLibraryPanel';
import { GenerationHistoryPanel } from './GenerationHistoryPanel';
import { leftPanelTabs, panelTexts, type RailIcon } from './panelCatalogue';
import './panels.css';

const railGlyphs: Record<RailIcon, LucideIcon> = { plus: Plus, people: Users, history: History };

/** The left edge of the canvas: a rail of three buttons, or the panel one of them opened. */
export function LeftPanelHost() {
  const active = useCanvasStore((s) => s.activeLeftPanel);
  const setPanel = (id: typeof active) => useCanvasStore.getState().setActiveLeftPanel(id);
  return (
    <div className="lp-host">
      {active === '' ? (
        <div className="lp-rail" role="toolbar">
          {leftPanelTabs.map((tab) => {
            const Glyph = railGlyphs[tab.icon];
            return (
              <button key={tab.id} type="button" className="lp-rail-btn" title={tab.label} aria-label={tab.label} onClick={() => setPanel(tab.id)}>
                <Glyph size={16} />
              </button>
            );
          })}
        </div>
      ) : (
        <div className="lp-panel" data-panel={active}>
          <button type="button" className="lp-close" title={panelTexts.close} aria-label={panelTexts.close} onClick={() => setPanel('')}>
            <X size={14} />
          </button>
          {active === 'add-node' && <AddNodePanel />}
          {active === 'characters' && <CharacterLibraryPanel />}
          {active === 'history' && <GenerationHistoryPanel />}
        </div>
      )}
    </div>
  );
}
