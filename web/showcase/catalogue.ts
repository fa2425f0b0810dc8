/** The start page's categories, showcase cards and texts. */

/** One built-in showcase card. */
export interface ShowcaseItem {
  id: string;
  title: string;
  /** One sentence about the piece; it becomes part of the request when the card is clicked. */
  desc: string;
  author: string;
  likes: string;
  /** Play time as minutes and seconds ("00:36"). */
  duration: string;
  /** CSS background of the thumbnail and of the author's avatar. */
  color: string;
  /** Tag on the thumbnail; "" for none. */
  badge: string;
  category: string;
}

export const ALL_CATEGORY = '精选';

/** The category pills, in order; "精选" shows every card. */
export const discoverCategories = [ALL_CATEGORY, '特效包装', '红人带货', '影视片头', 'MV', '二次元PV', '品牌广告', 'UI动效', 'Skill'] as const;

const g = (a: string, b: string, c: string) => `linear-gradient(135deg, ${a} 0%, ${b} 50%, ${c} 100%)`;

export const discoverShowcase: readonly ShowcaseItem[] = [
  { id: '1', title: '红黑赛博杂志人像', category: '特效包装', badge: 'H3字体包装', author: 'QK创作者', likes: '12.8k', duration: '00:36', color: g('#1a1a2e', '#4c1d95', '#be185d'), desc: '以红黑格纹、杂志拼贴与工业节拍，塑造身份错位的赛博摇滚人像。' },
  { id: '2', title: '手绘洗衣房奇遇', category: '二次元PV', badge: 'H3手绘特效', author: '画画的猫', likes: '8.8k', duration: '01:16', color: g('#0c0c1d', '#1e3a8a', 'var(--accent)'), desc: '在湿润水汽中走出复古衣柜、袜子、小象与火车的蜡笔画质感奇幻短剧。' },
  { id: '3', title: '复古潮流舞蹈MV', category: 'MV', badge: 'H3炫酷MV', author: '潮流制造机', likes: '5.4k', duration: '00:36', color: g('#431407', '#9a3412', '#c2410c'), desc: '将高街与早潮感参考融合进复古电视、强纹理和卡点剪辑，形成潮流MV。' },
  { id: '4', title: '动漫角色复古拼贴MV', category: 'MV', badge: 'H3炫酷MV', author: 'VHS工作室', likes: '7.2k', duration: '00:16', color: g('#18181b', '#44403c', '#78350f'), desc: '以动漫角色、街头海报墙与 VHS 半色调效果，打造复古拼贴质感MV。' },
  { id: '5', title: '赛博朋克城市漫游', category: '影视片头', badge: '', author: '霓虹工匠', likes: '7.1k', duration: '00:52', color: g('#0a0a1a', '#1a0a2e', '#0d1b2a'), desc: '霓虹灯下的未来都市，雨夜街景与全息广告交织的视觉盛宴。' },
  { id: '6', title: '极简产品展示', category: '品牌广告', badge: '', author: 'Studio零', likes: '9.3k', duration: '00:27', color: g('#18181b', '#27272a', '#3f3f46'), desc: '纯净背景下的产品旋转展示，光影流转间尽显品质。' },
  { id: '7', title: '流体金属艺术', category: 'UI动效', badge: '', author: '流动视觉', likes: '6.5k', duration: '00:42', color: g('#0c0c0c', '#1c1917', '#57534e'), desc: '液态金属在黑色空间中流动变形，光影折射出万千色彩。' },
  { id: '8', title: '未来科技产品发布', category: '品牌广告', badge: 'H3科技包装', author: 'TechVision', likes: '8.2k', duration: '01:05', color: g('#020617', '#0c4a6e', '#0ea5e9'), desc: '全息投影展示未来概念产品，科技感十足的场景设计。' },
  { id: '9', title: '国风水墨动画', category: '二次元PV', badge: '', author: '水墨工坊', likes: '11.3k', duration: '00:58', color: g('#1c1917', '#44403c', '#a8a29e'), desc: '传统水墨与现代动画结合，展现东方美学意境。' },
  { id: '10', title: '霓虹城市夜景', category: '特效包装', badge: 'H3特效包装', author: '夜色捕手', likes: '4.7k', duration: '00:33', color: g('#0a0a1a', '#1e1b4b', '#3730a3'), desc: '霓虹灯牌与雨夜街道交织，赛博朋克风格的都市夜景漫游。' },
  { id: '11', title: '抽象几何动画', category: 'UI动效', badge: '', author: '几何工坊', likes: '5.9k', duration: '00:21', color: g('#0c0c0c', '#1e293b', '#0ea5e9'), desc: '极简几何图形的旋转与变换，配以明快色彩的抽象艺术短片。' },
  { id: '12', title: '复古胶片旅行', category: '影视片头', badge: 'H3复古滤镜', author: '胶片旅人', likes: '8.1k', duration: '01:12', color: g('#1c1917', '#78350f', '#b45309'), desc: '用胶片质感记录旅行瞬间，暖色调与颗粒感营造怀旧氛围。' },
  { id: '13', title: '深海生物漫游', category: '影视片头', badge: '', author: '深海探秘', likes: '6.8k', duration: '00:47', color: g('#020617', '#0c4a6e', '#155e75'), desc: '深海中的发光生物与奇异植物，幽蓝色调的神秘海底世界探索。' },
  { id: '14', title: '故障艺术实验', category: 'UI动效', badge: 'H3炫酷MV', author: '故障美学', likes: '4.3k', duration: '00:18', color: g('#0a0a0a', '#3f3f46', '#e11d48'), desc: '利用数字故障与像素错位，创造前卫的视觉艺术风格实验短片。' },
  { id: '15', title: '梦幻星空漫游', category: 'MV', badge: '', author: '星空旅者', likes: '10.2k', duration: '00:55', color: g('#0a0a1a', '#312e81', 'var(--accent)'), desc: '穿越星云与银河的视觉旅程，紫色与蓝色的宇宙梦幻交响曲。' },
  { id: '16', title: '微距植物世界', category: '红人带货', badge: '', author: '微距之眼', likes: '7.6k', duration: '00:39', color: g('#0c0c0c', '#14532d', '#15803d'), desc: '微距镜头下的植物纹理与水滴，自然之美的极致细节呈现。' },
  { id: '17', title: '带货直播切片', category: '红人带货', badge: '', author: '直播达人', likes: '9.5k', duration: '00:28', color: g('#1a1a2e', '#c026d3', '#db2777'), desc: '自动截取直播高光片段，生成带货短视频合集。' },
  { id: '18', title: 'AI虚拟主播', category: '红人带货', badge: '', author: '虚拟播客', likes: '8.7k', duration: '01:30', color: g('#0f172a', '#1e40af', '#3730a3'), desc: '虚拟形象驱动与实时口播，24小时不间断直播带货。' },
  { id: '19', title: '3D角色漫游Skill', category: 'Skill', badge: 'Skill', author: 'Quillmark', likes: '6.2k', duration: '00:45', color: g('#0c0c0c', '#3730a3', '#3730a3'), desc: '自动生成3D角色并在场景中漫游，适用于游戏与虚拟展会。' },
  { id: '20', title: '分镜自动化Skill', category: 'Skill', badge: 'Skill', author: 'Quillmark', likes: '5.5k', duration: '00:50', color: g('#18181b', '#3b0764', 'var(--accent)'), desc: '输入剧本自动拆分镜头，生成完整分镜板与拍摄建议。' },
];

/** The cards a pill shows, in display order. */
export function showcaseFor(category: string): readonly ShowcaseItem[] {
  return category === ALL_CATEGORY ? discoverShowcase : discoverShowcase.filter((c) => c.category === category);
}

/** The request a showcase card makes. */
export const showcasePrompt = (card: Pick<ShowcaseItem, 'title' | 'desc'>) => `参考「${card.title}」的风格创作：${card.desc}`;

export const discoverTexts = {
  productName: 'Quillmark',
  subtitle: '属于你的多模态Agent团队',
  placeholder: '描述你要生成的内容',
  chooseProject: '选择项目',
  newProject: '新建项目',
  clearProject: '不选择项目',
  send: '发送',
  attach: '添加',
  categories: '分类',
} as const;

/** Page labels longer than this many characters are cut and end with "…". */
export const PAGE_LABEL_MAX = 12;

/** Pinning: progress is the scroll position over this distance. */
export const PIN_DISTANCE = 400;
export const PIN_AT = 0.8;
export const UNPIN_BELOW = 0.6;
/** After the header changes its form, scroll positions are compensated for this long. */
export const COMPENSATION_MS = 450;
/** Clicking the compact prompt box focuses the text box this long after the scroll starts. */
export const REFOCUS_MS = 300;
/** Project menu: row height, rows before it scrolls, inner spacing; width before the first measurement. */
export const PROJECT_MENU = { row: 32, rows: 7, pad: 4, width: 280 } as const;
