import { beforeEach, describe, expect, it } from 'vitest';
import { initCanvasStore, useCanvasStore } from '../canvas/engine';
import { useCanvasLayoutStore } from '../canvas/editor/useCanvasLayoutStore';
import { initNoticeStore } from '../core/noticeStore';
import { initProjectStore, useProjectStore } from '../projects/projectStore';
import { discoverCategories, discoverShowcase, showcaseFor, showcasePrompt } from './catalogue';
import { pageLabelFromText, startCanvasFromPrompt } from './startCanvas';

beforeEach(() => {
  localStorage.clear();
  initNoticeStore();
  initProjectStore();
  initCanvasStore();
  useCanvasLayoutStore.setState({ initialPrompt: '', initialPromptPageId: '' });
});

describe('page labels', () => {
  it.each([
    ['做一个咖啡品牌的15秒宣传片，要有电影感', '做一个咖啡品牌的15秒宣…'],
    ['十二个字的请求正好十二字', '十二个字的请求正好十二字'],
    ['', ''],
    ['short', 'short'],
    // a character outside the basic plane counts once and is never split
    ['😀😀😀😀😀😀😀😀😀😀😀😀', '😀😀😀😀😀😀😀😀😀😀😀😀'],
    ['做一个咖啡品牌的15秒😀宣传', '做一个咖啡品牌的15秒😀…'],
    ['🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬', '🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬🎬…'],
  ])('%s → %s', (text, label) => {
    const out = pageLabelFromText(text);
    expect(out).toBe(label);
    // no lone surrogate left at the cut
    expect(out).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
  });
});

describe('showcase filter', () => {
  it.each([
    ['精选', discoverShowcase.map((c) => c.id)],
    ['Skill', ['19', '20']],
    ['MV', ['3', '4', '15']],
    ['红人带货', ['16', '17', '18']],
    ['特效包装', ['1', '10']],
    ['影视片头', ['5', '12', '13']],
    ['二次元PV', ['2', '9']],
    ['品牌广告', ['6', '8']],
    ['UI动效', ['7', '11', '14']],
  ])('%s shows %j', (category, ids) => {
    expect(showcaseFor(category).map((c) => c.id)).toEqual(ids);
  });

  it('every card belongs to one pill other than 精选, and the cards number 20', () => {
    expect(discoverShowcase).toHaveLength(20);
    for (const card of discoverShowcase) expect(discoverCategories.slice(1)).toContain(card.category);
  });

  it('a card asks for its style', () => {
    const card = discoverShowcase.find((c) => c.id === '6')!;
    expect(showcasePrompt(card)).toBe('参考「极简产品展示」的风格创作：纯净背景下的产品旋转展示，光影流转间尽显品质。');
  });
});

describe('startCanvasFromPrompt', () => {
  it('adds the page to the ungrouped list, queues one text task and the first message for that page, and opens it', () => {
    const went: string[] = [];
    const text = '做一个咖啡品牌的15秒宣传片，要有电影感';
    const item = startCanvasFromPrompt({ labelSource: text, prompt: text }, (p) => went.push(p));
    const pageId = item.path.slice('/canvas/'.length);
    expect(item.label).toBe('做一个咖啡品牌的15秒宣…');
    expect(item.path).toMatch(/^\/canvas\/c-[A-Za-z0-9_-]{10}$/);
    expect(useProjectStore.getState().ungrouped.at(-1)).toEqual(item);
    const tasks = useCanvasStore.getState().pendingTasks[pageId];
    expect(tasks).toHaveLength(1);
    expect(tasks[0]).toEqual({ id: expect.stringMatching(/^[0-9a-z]{8}$/), prompt: text, kind: 'text' });
    expect(went).toEqual([item.path]);
    // the first message is only for this page
    expect(useCanvasLayoutStore.getState().takeInitialPrompt('c-other')).toBe('');
    expect(useCanvasLayoutStore.getState().takeInitialPrompt(pageId)).toBe(text);
  });

  it('puts the page at the end of the chosen project, and carries an own skill command with the task', () => {
    const folder = useProjectStore.getState().folders[0];
    const item = startCanvasFromPrompt({ labelSource: '技能', prompt: '【Skill：技能】\n描述', folderId: folder.id, skillCmd: '/mine' }, () => {});
    expect(useProjectStore.getState().folders[0].children.at(-1)).toEqual(item);
    expect(useProjectStore.getState().ungrouped.some((i) => i.id === item.id)).toBe(false);
    const [task] = useCanvasStore.getState().pendingTasks[item.path.slice(8)];
    expect(task).toMatchObject({ kind: 'text', skillCmd: '/mine', prompt: '【Skill：技能】\n描述' });
  });
});
