import { Type } from 'lucide-react';
import { bodyState, tableView } from '../bodyLogic';
import { editorTexts } from '../catalogue';
import type { NodeBodyProps } from '../nodeBodyProps';
import { BodyFrame } from './BodyFrame';
import { PromptPresetList } from './PromptPresetList';

export function TableNodeBody(props: NodeBodyProps) {
  const { data } = props;
  if (bodyState(data) !== 'result') {
    return (
      <BodyFrame className="nd-body-table">
        <div className="nd-col-head">
          <Type size={12} />
          <span>{editorTexts.tableColText}</span>
          <button type="button" className="nd-col-add nodrag">
            +
          </button>
        </div>
        <div className="nd-empty">{editorTexts.tableEmpty}</div>
        <PromptPresetList {...props} />
      </BodyFrame>
    );
  }
  const view = tableView(String(data.result));
  return (
    <BodyFrame className="nd-body-table nd-body-result">
      <div className="nd-data-table nowheel">
        <table>
          {view.header.length > 0 && (
            <thead>
              <tr>
                {view.header.map((h, i) => (
                  <th key={i}>{h || '—'}</th>
                ))}
              </tr>
            </thead>
          )}
          <tbody>
            {view.rows.length > 0
              ? view.rows.map((row, r) => (
                  <tr key={r}>
                    {row.map((c, i) => (
                      <td key={i}>{c}</td>
                    ))}
                  </tr>
                ))
              : view.plain.map((line, r) => (
                  <tr key={r}>
                    <td colSpan={Math.max(1, view.header.length)}>{line}</td>
                  </tr>
                ))}
          </tbody>
        </table>
      </div>
    </BodyFrame>
  );
}
