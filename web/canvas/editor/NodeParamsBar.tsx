import { Activity, ChevronDown, Link, Settings2, SlidersHorizontal, Sparkles, User } from 'lucide-react';
import { useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode, type RefObject } from 'react';
import { listCategoryModelsIn } from '../../gateway/resolve';
import { useSettingsStore } from '../../settings/settingsStore';
import { ratioOptions, useCanvasStore, voiceOptions, type NodeData, type NodeDataPatch } from '../engine';
import {
  audioModeTabs,
  composerTexts,
  qualityOptions,
  quantityOptions,
  resolutionOptions,
  videoDurationOptions,
  type AudioMode,
} from './composerCatalogue';
import {
  canSend,
  durationValue,
  imageParamsLabel,
  modelLabel,
  shownCost,
  shownParams,
  videoParamsLabel,
  voiceLabel,
} from './composerLogic';
import { sharedResizeObserver } from './sharedObserver';
import './composer.css';

export interface NodeParamsBarProps {
  id: string;
  data: NodeData;
  onAdvanced?: () => void;
}

type ParamsPop = 'none' | 'image' | 'video';

const write = (id: string, patch: NodeDataPatch) => useCanvasStore.getState().updateNodeData(id, patch);
/** Runs the node with its prompt as it stands in the store, when sending is allowed. */
export const sendNode = (id: string) => {
  const store = useCanvasStore.getState();
  const data = store.nodes.find((n) => n.id === id)?.data;
  if (!data || !canSend(data)) return;
  void store.simulateNodeGeneration(id, data.prompt);
};

function OptionGroup({ title, options, current, pick }: { title: string; options: readonly string[]; current: string; pick: (o: string) => void; }) {
  return (
    <div className="nfp-pop-group">
      <div className="nfp-pop-title">{title}</div>
      <div className="nfp-pop-row">
        {options.map((o) => (
          <button key={o} type="button" className={`nfp-pop-opt${o === current ? ' is-selected' : ''}`} onClick={() => pick(o)}>
            {o}
          </button>
        ))}
      </div>
    </div>
  );
}

const Sep = () => <span className="nfp-ctl-sep" />;

/** Items whose middles lie this far apart, or more, stand on different lines of a wrapped row. */
const lineGap = 8;
const middle = (el: HTMLElement) => el.offsetTop + el.offsetHeight / 2;

const rowsToCheck = new Set<HTMLElement>();
let checkQueued = false;

/**
 * How rows wrapped when last measured, by what they hold and the width of their card
 * (`data-wrap-width`): a card coming into view draws a bar like one drawn before, and takes its
 * marks from here without laying the page out to find them.
 */
interface Wrap {
  marks: boolean[];
  width: number;
  height: number;
}
const wraps = new Map<string, Wrap>();
const wrapsKept = 500;

function rowKey(row: HTMLElement): string {
  // What stands beside the row in its bar takes room from it too.
  let key = `${row.dataset.wrapWidth ?? ''}\u0003${row.parentElement?.textContent ?? ''}`;
  for (const child of row.children) key += `\u0001${child.className}\u0002${child.textContent ?? ''}`;
  return key;
}

const separators = (row: HTMLElement) => row.querySelectorAll<HTMLElement>(':scope > .nfp-ctl-sep');

function mark(sep: HTMLElement, alone: boolean) {
  if (alone === sep.hasAttribute('data-line-end')) return;
  if (alone) sep.setAttribute('data-line-end', '');
  else sep.removeAttribute('data-line-end');
}

/** Marks a row's separators as a row like it was marked; false when none like it was measured. */
function markAsBefore(row: HTMLElement, wrap: Wrap | undefined): boolean {
  if (!wrap) return false;
  const seps = separators(row);
  if (seps.length !== wrap.marks.length) return false;
  seps.forEach((sep, i) => mark(sep, wrap.marks[i]));
  return true;
}

/** Reads every queued row first, then marks their separators: many bars drawn at once lay the page out once. */
function checkRows() {
  checkQueued = false;
  const measured: Array<[HTMLElement, HTMLElement[], boolean[]]> = [];
  for (const row of rowsToCheck) {
    if (!row.isConnected) continue;
    const seps = [...separators(row)];
    const marks = seps.map((sep) => {
      const before = sep.previousElementSibling as HTMLElement | null;
      const after = sep.nextElementSibling as HTMLElement | null;
      const at = middle(sep);
      return !before || !after || Math.abs(middle(before) - at) >= lineGap || Math.abs(middle(after) - at) >= lineGap;
    });
    measured.push([row, seps, marks]);
    if (wraps.size >= wrapsKept) wraps.clear();
    wraps.set(rowKey(row), { marks, width: row.offsetWidth, height: row.offsetHeight });
  }
  rowsToCheck.clear();
  for (const [, seps, marks] of measured) seps.forEach((sep, i) => mark(sep, marks[i]));
}

/**
 * A row drawn or drawn again is checked at the start of the next frame, where the page is laid out
 * for painting anyway: checked right after the render, a canvas whose cards mount in several
 * renders would be laid out in full once for each of them.
 */
function queueRow(row: HTMLElement) {
  rowsToCheck.add(row);
  if (checkQueued) return;
  checkQueued = true;
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(checkRows);
  else queueMicrotask(checkRows);
}

/**
 * One observer for every row: the rows that came to a new size in a frame are all read first, then
 * all marked, so the page is laid out once for them (an observer per row read and wrote in turn).
 */
const rowObserver = sharedResizeObserver((entries) => {
  const known: Array<[HTMLElement, Wrap]> = [];
  for (const entry of entries) {
    const el = entry.target as HTMLElement;
    const box = entry.borderBoxSize?.[0];
    const wrap = wraps.get(rowKey(el));
    const same = wrap && box && Math.abs(box.inlineSize - wrap.width) < 1 && Math.abs(box.blockSize - wrap.height) < 1;
    if (same && separators(el).length === wrap.marks.length) known.push([el, wrap]);
    else rowsToCheck.add(el);
  }
  if (rowsToCheck.size > 0) checkRows();
  for (const [el, wrap] of known) markAsBefore(el, wrap);
});

/**
 * A separator stands between two controls of one line: where the row wraps, the one left at the
 * end of a line (or at the start of the next) is not drawn. Checked after every render of the bar
 * that changed what the row holds into something not measured before, and whenever the row comes
 * to a size other than the one it was measured at (then at once: the page has just been laid out,
 * and the frame is painted with the marks).
 */
function useLineSeparators(row: RefObject<HTMLDivElement | null>) {
  useLayoutEffect(() => {
    const el = row.current;
    if (el && !markAsBefore(el, wraps.get(rowKey(el)))) queueRow(el);
  });
  useLayoutEffect(() => {
    const el = row.current;
    const ro = rowObserver();
    if (!el || !ro) return;
    ro.observe(el);
    return () => ro.unobserve(el);
  }, [row]);
}

/**
 * A parameter pop-up opens upward from its control; when the row has wrapped that would lay it
 * over the model button on the line above, so it opens downward instead.
 */
function usePopClearOfModel(pop: RefObject<HTMLDivElement | null>, model: RefObject<HTMLButtonElement | null>, open: boolean) {
  useLayoutEffect(() => {
    const el = pop.current;
    const button = model.current;
    if (!open || !el || !button) return;
    delete el.dataset.down;
    const a = el.getBoundingClientRect();
    const b = button.getBoundingClientRect();
    const covers = a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    if (covers) el.dataset.down = '';
  }, [pop, model, open]);
}

/** The node's parameter row: model, the kind's parameters, the estimated cost and the send button. */
export function NodeParamsBar({ id, data, onAdvanced }: NodeParamsBarProps) {
  const kind = data.kind;
  const [modelOpen, setModelOpen] = useState(false);
  const [voiceOpen, setVoiceOpen] = useState(false);
  const [paramsPop, setParamsPop] = useState<ParamsPop>('none');
  const [audioMode, setAudioMode] = useState<AudioMode>('tts');
  const modelConfigs = useSettingsStore((s) => s.modelConfigs);
  const models = useMemo(() => listCategoryModelsIn({ modelConfigs } as Parameters<typeof listCategoryModelsIn>[0], kind), [modelConfigs, kind]);
  const label = modelLabel(data, models);
  const shown = shownParams(data);
  const sendable = canSend(data);
  const generating = data.status === 'generating';

  const leftRow = useRef<HTMLDivElement>(null);
  const modelButton = useRef<HTMLButtonElement>(null);
  const paramsPopEl = useRef<HTMLDivElement>(null);
  useLineSeparators(leftRow);
  usePopClearOfModel(paramsPopEl, modelButton, paramsPop !== 'none');

  // One list or pop-up of the bar is open at a time.
  const togglePop = (which: Exclude<ParamsPop, 'none'>) => {
    setModelOpen(false);
    setVoiceOpen(false);
    setParamsPop((p) => (p === which ? 'none' : which));
  };
  const toggleModel = () => {
    setParamsPop('none');
    setVoiceOpen(false);
    setModelOpen((v) => !v);
  };
  const toggleVoice = () => {
    setParamsPop('none');
    setModelOpen(false);
    setVoiceOpen((v) => !v);
  };
  const pickParam = (patch: NodeDataPatch) => {
    write(id, patch);
    setParamsPop('none');
  };

  const left: ReactNode[] = [
    <div key="model" className="nfp-ctl">
      <button ref={modelButton} type="button" className="nfp-ctl-btn model-btn" onClick={toggleModel} aria-expanded={modelOpen}>
        <Activity size={13} />
        <span className="nfp-model-label">{label}</span>
        <ChevronDown size={12} />
      </button>
      {modelOpen && (
        <div className="nfp-pop nowheel" role="listbox">
          {models.length === 0 ? (
            <div className="nfp-pop-empty">{composerTexts.emptyModelList}</div>
          ) : (
            models.map((m) => (
              <button
                key={m.configId}
                type="button"
                role="option"
                aria-selected={m.name === label}
                className={`model-dropdown-item${m.name === label ? ' is-selected' : ''}`}
                onClick={() => {
                  write(id, { model: m.name, modelConfigId: m.configId });
                  setModelOpen(false);
                }}
              >
                {m.name}
              </button>
            ))
          )}
        </div>
      )}
    </div>,
  ];

  if (kind === 'audio') {
    left.push(
      <Sep key="s1" />,
      <div key="modes" className="nfp-mode-tabs">
        {audioModeTabs.map((t) => (
          <button key={t.mode} type="button" className={`nfp-mode-tab${audioMode === t.mode ? ' active' : ''}`} onClick={() => setAudioMode(t.mode)}>
            {t.label}
          </button>
        ))}
      </div>,
    );
    if (audioMode === 'tts') {
      left.push(
        <Sep key="s2" />,
        <div key="voice" className="nfp-ctl">
          <button type="button" className="nfp-ctl-btn" onClick={toggleVoice} aria-expanded={voiceOpen}>
            <User size={13} />
            <span>{voiceLabel(shown.voice)}</span>
            <ChevronDown size={12} />
          </button>
          {voiceOpen && (
            <div className="nfp-pop nowheel" role="listbox">
              {voiceOptions.map((v) => (
                <button
                  key={v}
                  type="button"
                  role="option"
                  aria-selected={v === shown.voice}
                  className={`model-dropdown-item${v === shown.voice ? ' is-selected' : ''}`}
                  onClick={() => {
                    write(id, { voice: v });
                    setVoiceOpen(false);
                  }}
                >
                  {voiceLabel(v)}
                </button>
              ))}
            </div>
          )}
        </div>,
      );
    }
  } else if (kind === 'image') {
    left.push(
      <Sep key="s1" />,
      <div key="image" className="nfp-ctl">
        <button type="button" className="nfp-ctl-btn" title={composerTexts.imageParamsTitle} onClick={() => togglePop('image')} aria-expanded={paramsPop === 'image'}>
          <Settings2 size={13} />
          <span>{imageParamsLabel(data)}</span>
          <ChevronDown size={12} />
        </button>
        {paramsPop === 'image' && (
          <div ref={paramsPopEl} className="nfp-pop nfp-pop-params">
            <OptionGroup title={composerTexts.ratioGroup} options={ratioOptions} current={shown.ratio} pick={(ratio) => pickParam({ ratio })} />
            <OptionGroup
              title={composerTexts.quantityGroup}
              options={quantityOptions.map((q) => `×${q}`)}
              current={`×${shown.quantity}`}
              pick={(q) => pickParam({ quantity: q.slice(1) })}
            />
            <OptionGroup title={composerTexts.qualityGroup} options={qualityOptions} current={shown.quality} pick={(quality) => pickParam({ quality })} />
          </div>
        )}
      </div>,
    );
  } else if (kind === 'video') {
    left.push(
      <Sep key="s1" />,
      <button
        key="allref"
        type="button"
        className="nfp-ctl-btn"
        title={composerTexts.allReferenceTitle}
        onClick={() => useCanvasStore.getState().setEditingNode(id)}
      >
        <Link size={13} />
        <span>{composerTexts.allReference}</span>
      </button>,
      <Sep key="s2" />,
      <div key="video" className="nfp-ctl">
        <button type="button" className="nfp-ctl-btn" title={composerTexts.videoParamsTitle} onClick={() => togglePop('video')} aria-expanded={paramsPop === 'video'}>
          <Settings2 size={13} />
          <span>{videoParamsLabel(data)}</span>
          <ChevronDown size={12} />
        </button>
        {paramsPop === 'video' && (
          <div ref={paramsPopEl} className="nfp-pop nfp-pop-params">
            <OptionGroup title={composerTexts.resolutionGroup} options={resolutionOptions} current={shown.resolution} pick={(resolution) => pickParam({ resolution })} />
            <OptionGroup
              title={composerTexts.durationGroup}
              options={videoDurationOptions}
              current={shown.durationLabel}
              pick={(o) => pickParam({ duration: durationValue(o) })}
            />
          </div>
        )}
      </div>,
    );
  }

  const stop = (e: MouseEvent) => e.stopPropagation();
  return (
    <div className="nfp-params" onClick={stop}>
      <div ref={leftRow} className="nfp-params-left" data-wrap-width={typeof data.width === 'number' ? data.width : undefined}>
        {left}
      </div>
      <div className="nfp-params-right">
        <span className="nfp-credits-inline">
          <Sparkles size={12} />
          <span className="nfp-cost">{shownCost(data)}</span>
        </span>
        <button
          type="button"
          className="nfp-send-mini"
          disabled={!sendable}
          title={generating ? composerTexts.sending : composerTexts.send}
          aria-label={generating ? composerTexts.sending : composerTexts.send}
          onClick={() => sendNode(id)}
        >
          <Sparkles size={14} />
        </button>
        {onAdvanced && (
          <button type="button" className="nfp-ctl-btn nfp-adv-btn" title={composerTexts.advancedTitle} aria-label={composerTexts.advancedTitle} onClick={onAdvanced}>
            <SlidersHorizontal size={13} />
          </button>
        )}
      </div>
    </div>
  );
}
