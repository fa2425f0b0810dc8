import { editorTexts, nodePromptPresets } from '../catalogue';
import { presetGlyphs } from '../glyphs';
import type { NodeBodyProps } from '../nodeBodyProps';

/** The quick prompts of the node's kind; picking one replaces the node's prompt. */
export function PromptPresetList({ id, data, updateNodeData }: NodeBodyProps) {
  const presets = nodePromptPresets[data.kind] ?? [];
  return (
    <div className="nd-t-center">
      <div className="nd-t-try">{editorTexts.tryLabel}</div>
      {presets.map((p) => {
        const Glyph = presetGlyphs[p.glyph];
        return (
          <button
            key={p.label}
            type="button"
            className="nd-sug nodrag"
            onClick={() => {
              if (p.prompt) updateNodeData(id, { prompt: p.prompt });
            }}
          >
            <Glyph size={12.5} />
            <span>{p.label}</span>
          </button>
        );
      })}
    </div>
  );
}
