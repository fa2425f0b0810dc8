/**
 * The built-in skill workflows: commands that expand into a chain of nodes,
 * one per step, each with its own prompt prefix. The canvas engine lays the
 * chain out; this module only holds the workflows and their lookup.
 */

/** Node kinds a workflow step can become. */
export type SkillStepKind = 'text' | 'script' | 'image' | 'audio' | 'video' | 'table' | 'video-edit';

/** One node template of a workflow. */
export interface SkillStep {
  kind: SkillStepKind;
  label: string;
  /** An instruction ending in a full-width colon and one line break; the request follows it. */
  promptPrefix: string;
}

/** One built-in workflow, looked up by its command. */
export interface SkillWorkflow {
  /** "/" followed by lower-case words joined by hyphens; unique. */
  cmd: string;
  name: string;
  description: string;
  /** One of the eight assignable skill categories. */
  category: string;
  /** The steps in chain order. */
  items: readonly SkillStep[];
}

/** A skill of the user's skill list in the settings. */
export interface Skill {
  /** "skill-" and the built-in position (1 to 8), or "skill-" and the creation time in ms. */
  id: string;
  name: string;
  cmd: string;
  desc: string;
  category: string;
  /** True for the built-in skills; absent counts as not built in. */
  builtin?: boolean;
  /** false hides the skill from the picker; anything else counts as enabled. */
  enabled?: boolean;
}

const step = (kind: SkillStepKind, label: string, instruction: string): SkillStep => ({
  kind,
  label,
  promptPrefix: `${instruction}\n`,
});

export const builtinSkillWorkflows: readonly SkillWorkflow[] = Object.freeze([
  {
    cmd: '/rap-avatar-mv',
    name: '格莱美说唱MV速成',
    description: '零基础复刻同款格莱美MV',
    category: '精选',
    items: [
      step('text', '歌词文本', '根据下面的创意方向，写一段格莱美风格的说唱歌词（含副歌/主歌结构）：'),
      step('image', '角色形象图', '根据歌词设定，生成一张说唱主角人物立绘（全身/潮流穿搭/电影打光）：'),
      step('audio', 'TTS 歌曲', '把下面这段歌词合成为格莱美风格的说唱歌曲音频：'),
      step('video', '最终 MV', '参考上方人物形象，为下面歌曲生成一段说唱 MV（镜头推拉+舞蹈动作）：'),
    ],
  },
  {
    cmd: '/promo-video',
    name: '宣传视频',
    description: '把产品简介转化为宣传视频',
    category: '商业广告',
    items: [
      step('text', '宣传文案', '根据下面的产品简介，写一条 15 秒短视频口播稿，含关键卖点和号召：'),
      step('image', '主视觉图', '根据下面产品信息，生成一张适合宣传视频封面的横版主视觉图：'),
      step('audio', '配音 BGM', '为下面的宣传文案生成一段 15 秒的专业配音+节奏背景乐：'),
      step('video', '宣传视频', '使用配音、主视觉和文案合成一条 15 秒产品宣传短视频：'),
    ],
  },
  {
    cmd: '/ecommerce-image',
    name: '电商商品图',
    description: '生成平台合规的电商组图',
    category: '电商',
    items: [
      step('text', '卖点策划', '根据以下电商产品信息，整理 3-5 个核心卖点（适合做标题）：'),
      step('image', '商品主图', '根据下面卖点，生成电商合规的正方形商品主图（白底/突出主体）：'),
      step('image', '场景图', '生成一张商品在真实使用场景的横版场景图：'),
      step('image', '细节图', '生成一张展示商品材质/细节的近景特写图：'),
    ],
  },
  {
    cmd: '/audiobook',
    name: '有声书',
    description: '多角色有声书自动生成',
    category: '教育',
    items: [
      step('script', '有声书脚本', '把以下内容整理为适合朗读的多角色有声书脚本（场景+对话+旁白）：'),
      step('audio', '章节配音', '根据下面的脚本，生成情感自然的多角色有声书音频（含背景音乐）：'),
    ],
  },
  {
    cmd: '/character-scene-storyboard',
    name: '角色场景分镜板',
    description: '剧本自动拆分生成分镜板',
    category: '专业影视',
    items: [
      step('script', '剧本拆解', '把以下剧本文本拆解成标准分镜表（场景号/角色/动作/镜头/对白）：'),
      step('text', '角色设定', '根据剧本整理出场角色设定（姓名/外貌/性格）：'),
      step('image', '角色定妆图', '按照角色设定，生成一张主角正脸定妆图：'),
      step('table', '分镜表', '按 Markdown 表格输出最终分镜表（|场景|景别|镜头|动作|台词|时长|）：'),
    ],
  },
  {
    cmd: '/3d-animation',
    name: '3D动画短片',
    description: '角色场景设定与视频合成',
    category: '动画',
    items: [
      step('text', '角色场景设定', '根据创意写 3D 短片的角色+场景设定：'),
      step('image', '角色图', '根据设定生成 3D 风格的主角立绘：'),
      step('video', '合成视频', '根据镜头方案合成 3D 动画短片：'),
    ],
  },
  {
    cmd: '/brand-video',
    name: '品牌宣传短片',
    description: '素材与推广目标合成短片',
    category: '商业广告',
    items: [
      step('script', '品牌脚本', '根据以下品牌简介，写一条 30 秒宣传视频分镜脚本：'),
      step('image', '品牌素材图', '生成一张符合品牌调性的高质量横版素材图：'),
      step('video', '品牌短片', '根据脚本+素材图合成 30 秒品牌宣传短片：'),
    ],
  },
  {
    cmd: '/mv-subtitle',
    name: '音乐MV字幕',
    description: '歌词节奏拆解与动态字幕',
    category: '创意实验',
    items: [
      step('audio', '歌曲音频', '根据下面歌曲生成演唱音频（用于字幕时序）：'),
      step('text', '歌词拆解', '根据歌曲文本逐句拆解每一句对应的时间戳与情绪标注：'),
      step('video-edit', '动态字幕剪辑', '使用歌词拆解+歌曲音频，生成带动态字幕的音乐 MV 剪辑方案：'),
    ],
  },
]);

let byCmd: Map<string, SkillWorkflow> | null = null;

/** Builds the lookup from command to workflow. Runs once per start; later calls do nothing. */
export function initSkillWorkflows(): void {
  if (byCmd) return;
  byCmd = new Map(builtinSkillWorkflows.map((w) => [w.cmd, w]));
}

/** The workflow whose command equals `cmd` exactly (case and spaces count), or undefined. */
export function findSkillWorkflow(cmd: string): SkillWorkflow | undefined {
  if (!byCmd) initSkillWorkflows();
  return byCmd!.get(cmd);
}

/** The default skill list: one built-in, enabled skill per workflow, ids "skill-1" to "skill-8". */
export function defaultSkills(): Skill[] {
  return builtinSkillWorkflows.map((w, i) => ({
    id: `skill-${i + 1}`,
    name: w.name,
    cmd: w.cmd,
    desc: w.description,
    category: w.category,
    builtin: true,
    enabled: true,
  }));
}
