/** The skill gallery's cards, pills and texts, and the rules of what it shows. */
import type { Skill } from '../settings/skillWorkflows';

/** One card of the gallery. */
export interface SkillShowcaseItem {
  /** "1" to "11" for the built-in cards; the skill's id for an own skill. */
  id: string;
  title: string;
  desc: string;
  likes: string;
  author: string;
  tag: string;
  tagColor: string;
  /** CSS background of the thumbnail. */
  color: string;
  category: string;
  /** Built-in cards only: shown under the pill "精选". */
  featured?: boolean;
  /** Own skills only: the skill's command. */
  cmd?: string;
}

export type SkillTab = 'all' | 'my';

export const ALL_SKILLS = '全部';
export const FEATURED_SKILLS = '精选';

export const skillGalleryCategories = [ALL_SKILLS, FEATURED_SKILLS, '短剧漫剧', '专业影视', '动画', '商业广告', '电商', '教育', '创意实验', '音乐音乐', '平台工具'] as const;

export const userSkillGradient = 'linear-gradient(135deg, #4b3fe3 0%, #7c3aed 50%, #2563eb 100%)';

const INDIGO = '#818cf8';
const ORANGE = '#f97316';
const CYAN = '#22d3ee';

const card = (
  id: string,
  title: string,
  category: string,
  featured: boolean,
  tagColor: string,
  likes: string,
  color: string,
  desc: string,
): SkillShowcaseItem => ({ id, title, category, featured, tag: 'H3', tagColor, author: 'Quillmark', likes, color, desc });

export const skillShowcase: readonly SkillShowcaseItem[] = Object.freeze([
  card('1', '3D动画短片', '动画', true, INDIGO, '7.1k', 'linear-gradient(135deg, #f5f7fa 0%, #c3cfe2 100%)', '根据故事创意完成角色场景设定、镜头规划、分镜生成与视频合成，输出风格统一的3D动画短片。'),
  card('2', '品牌宣传短片生成器', '商业广告', true, INDIGO, '5.4k', 'linear-gradient(135deg, #667eea 0%, #764ba2 100%)', '基于品牌素材与推广目标，完成事实核验、创意方向、分镜和音画合成，输出可展示的品牌宣传短片。'),
  card('3', '极简产品广告生成器', '电商', false, INDIGO, '4.8k', 'linear-gradient(135deg, #bdc3c7 0%, #2c3e50 100%)', '基于产品图片和广告需求，完成卖点提炼、英文文案与节拍分镜设计，输出极简产品广告片，适用于电商推广与新品发布。'),
  card('4', '纸拼贴讲解动画', '动画', false, INDIGO, '4.0k', 'linear-gradient(135deg, #f093fb 0%, #f5576c 100%)', '将文案、故事节点或抽象概念转成可确认的纸拼贴讲解动画，并保留触感音效。'),
  card('5', '音乐MV动态字幕生成器', '音乐音乐', true, ORANGE, '3.7k', 'linear-gradient(135deg, #0f0c29 0%, #302b63 50%, #24243e 100%)', '基于音乐和歌词完成节奏拆解、镜头设计与动态字幕方案，适用于人工智能音乐视频制作。'),
  card('6', '手绘实拍融合视频生成器', '创意实验', false, ORANGE, '3.1k', 'linear-gradient(135deg, #e0c3fc 0%, #8ec5fc 100%)', '基于场景创意，生成手绘动画与实拍绿幕变形的15秒视频，适用于创意短片制作。'),
  card('7', '人物微表情视频生成', '专业影视', false, CYAN, '2.9k', 'linear-gradient(135deg, #ffecd2 0%, #fcb69f 100%)', '根据角色图、剧本或情绪语音设计分时微表情提示词，用于塑造自然可信的角色表演。'),
  card('8', '第一视角 FPV 穿越生成', '专业影视', false, INDIGO, '2.8k', 'linear-gradient(135deg, #a8edea 0%, #fed6e3 100%)', '先确认时长和画幅，再按场景空间设定走线几何，生成连续沉浸的第一人称 FPV 一镜到底穿越视频。'),
  card('9', '短剧角色一致性生成', '短剧漫剧', true, INDIGO, '5.2k', 'linear-gradient(135deg, #1a1a2e 0%, #4a044e 50%, #831843 100%)', '在多镜头间保持角色外观与服装一致性，适用于短剧与漫剧的批量分镜生成。'),
  card('10', '智能配音与音效', '平台工具', false, ORANGE, '3.4k', 'linear-gradient(135deg, #0c0c0c 0%, #1e3a5f 50%, #0ea5e9 100%)', '根据场景描述自动匹配配音风格与环境音效，支持多角色与多语言。'),
  card('11', '教育科普动画', '教育', false, CYAN, '2.6k', 'linear-gradient(135deg, #0f766e 0%, #14b8a6 50%, #5eead4 100%)', '将知识点转化为生动易懂的动画短片，适用于科普教育与企业培训。'),
]);

export const skillTexts = {
  title: 'Skill',
  tabAll: 'Skill',
  tabMy: '我的 Skill',
  searchPlaceholder: '搜索 Skill...',
  install: '安装Skill',
  createByChat: '通过 Quillmark 创建',
  sectionFeatured: '官方精选',
  sectionMy: '我的 Skill',
  emptyMy: '还没有自建 Skill，点击右上角「安装Skill」在设置里创建',
  emptyNone: '暂无 Skill',
  ownAuthor: '我',
  ownLikes: '—',
  newSkillPage: '新建 Skill',
  newSkillRequest: '我想用 Quillmark 创建一个新的 Skill 工作流，请先帮我梳理它要完成的任务、输入与输出。',
} as const;

export const noMatchText = (search: string) => `没有匹配「${search}」的 Skill`;

/** The cards of the user's own skills, in the settings' order, enabled or not. */
export function ownSkillCards(skills: readonly Skill[]): SkillShowcaseItem[] {
  return skills
    .filter((s) => s.builtin !== true)
    .map((s) => ({
      id: s.id,
      title: s.name,
      desc: s.desc,
      likes: skillTexts.ownLikes,
      author: skillTexts.ownAuthor,
      tag: s.cmd,
      tagColor: 'var(--accent)',
      color: userSkillGradient,
      category: s.category,
      cmd: s.cmd,
    }));
}

/**
 * Whether `text` holds `part`, compared code point by code point: a search
 * that ends in half of a character written as a surrogate pair matches nothing
 * rather than the first half of another character.
 */
export function includesByCodePoints(text: string, part: string): boolean {
  const hay = Array.from(text);
  const needle = Array.from(part);
  if (needle.length === 0) return true;
  outer: for (let i = 0; i + needle.length <= hay.length; i++) {
    for (let j = 0; j < needle.length; j++) if (hay[i + j] !== needle[j]) continue outer;
    return true;
  }
  return false;
}

export interface GalleryView {
  tab: SkillTab;
  category: string;
  search: string;
}

/** The cards the gallery shows for its tab, pill and search, in display order. */
export function visibleSkillCards(view: GalleryView, own: readonly SkillShowcaseItem[]): SkillShowcaseItem[] {
  let cards: readonly SkillShowcaseItem[];
  if (view.tab === 'my') cards = own;
  else if (view.category === ALL_SKILLS) cards = skillShowcase;
  else if (view.category === FEATURED_SKILLS) cards = skillShowcase.filter((c) => c.featured);
  else cards = skillShowcase.filter((c) => c.category === view.category);
  const query = view.search.trim().toLowerCase();
  if (!query) return [...cards];
  return cards.filter((c) => includesByCodePoints(c.title.toLowerCase(), query) || includesByCodePoints(c.desc.toLowerCase(), query));
}

/** The section title above the cards. */
export function sectionTitle(view: GalleryView): string {
  if (view.tab === 'my') return skillTexts.sectionMy;
  return view.category === ALL_SKILLS ? skillTexts.sectionFeatured : view.category;
}

/** The text shown when no card is left. */
export function emptyGalleryText(view: GalleryView): string {
  if (view.tab === 'my') return skillTexts.emptyMy;
  const search = view.search.trim();
  return search ? noMatchText(search) : skillTexts.emptyNone;
}

/** The request a card leaves on its new page. */
export const skillCardPrompt = (card: SkillShowcaseItem) => `【Skill：${card.title}】\n${card.desc}`;
