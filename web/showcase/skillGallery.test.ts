import { describe, expect, it } from 'vitest';
import type { Skill } from '../settings/skillWorkflows';
import { emptyGalleryText, includesByCodePoints, ownSkillCards, sectionTitle, skillCardPrompt, skillShowcase, visibleSkillCards, type GalleryView } from './skillGallery';

const own: Skill[] = [
  { id: 'skill-1', name: '宣传片', cmd: '/promo', desc: '', category: '商业广告', builtin: true },
  { id: 'skill-9', name: '我的MV', cmd: '/my-mv', desc: '把歌变成画面', category: '音乐音乐', enabled: false },
  { id: 'skill-10', name: '新 Skill', cmd: '/new', desc: '', category: '动画' },
];
const ownCards = ownSkillCards(own);
const ids = (view: Partial<GalleryView>) => visibleSkillCards({ tab: 'all', category: '全部', search: '', ...view }, ownCards).map((c) => c.id);

describe('which cards the gallery shows', () => {
  it.each([
    [{ category: '全部' }, ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11']],
    [{ category: '精选' }, ['1', '2', '5', '9']],
    [{ category: '动画' }, ['1', '4']],
    [{ category: '音乐音乐' }, ['5']],
    [{ search: 'MV' }, ['5']],
    [{ search: 'mv' }, ['5']],
    [{ search: '  fpv ' }, ['8']],
    [{ search: '动画' }, ['1', '4', '6', '11']],
    [{ search: 'xyz' }, []],
    [{ category: '精选', search: '动画' }, ['1']],
    [{ tab: 'my' as const }, ['skill-9', 'skill-10']],
    [{ tab: 'my' as const, category: '教育' }, ['skill-9', 'skill-10']],
    [{ tab: 'my' as const, search: '歌' }, ['skill-9']],
  ])('%o → %o', (view, expected) => {
    expect(ids(view)).toEqual(expected);
  });
});

describe('titles and empty texts', () => {
  it.each<[Partial<GalleryView>, string, string]>([
    [{}, '官方精选', '暂无 Skill'],
    [{ category: '精选' }, '精选', '暂无 Skill'],
    [{ category: '教育', search: ' XyZ ' }, '教育', '没有匹配「XyZ」的 Skill'],
    [{ tab: 'my', search: 'xyz' }, '我的 Skill', '还没有自建 Skill，点击右上角「安装Skill」在设置里创建'],
  ])('%o', (view, title, empty) => {
    const full = { tab: 'all' as const, category: '全部', search: '', ...view };
    expect(sectionTitle(full)).toBe(title);
    expect(emptyGalleryText(full)).toBe(empty);
  });
});

it('an own skill becomes a card tagged with its command, by 我, without likes', () => {
  expect(ownCards[1]).toMatchObject({ id: 'skill-10', title: '新 Skill', tag: '/new', cmd: '/new', author: '我', likes: '—', tagColor: 'var(--accent)' });
});

it('a card asks for its skill with the full-width colon and one line feed', () => {
  expect(skillCardPrompt(skillShowcase[0]!)).toBe(`【Skill：3D动画短片】\n${skillShowcase[0]!.desc}`);
});

it('search compares whole characters: half of a surrogate pair matches nothing', () => {
  expect(includesByCodePoints('画🎬面', '🎬')).toBe(true);
  expect(includesByCodePoints('画🎬面', '\ud83c')).toBe(false);
  expect(includesByCodePoints('abc', '')).toBe(true);
});
