import { describe, expect, it } from 'vitest';
import { builtinSkillWorkflows, defaultSkills, findSkillWorkflow } from './skillWorkflows';

// [cmd, name, description, category, [kind, label, instruction][]]
const expected: [string, string, string, string, [string, string, string][]][] = [
  ['/rap-avatar-mv', '格莱美说唱MV速成', '零基础复刻同款格莱美MV', '精选', [
    ['text', '歌词文本', '根据下面的创意方向，写一段格莱美风格的说唱歌词（含副歌/主歌结构）：'],
    ['image', '角色形象图', '根据歌词设定，生成一张说唱主角人物立绘（全身/潮流穿搭/电影打光）：'],
    ['audio', 'TTS 歌曲', '把下面这段歌词合成为格莱美风格的说唱歌曲音频：'],
    ['video', '最终 MV', '参考上方人物形象，为下面歌曲生成一段说唱 MV（镜头推拉+舞蹈动作）：'],
  ]],
  ['/promo-video', '宣传视频', '把产品简介转化为宣传视频', '商业广告', [
    ['text', '宣传文案', '根据下面的产品简介，写一条 15 秒短视频口播稿，含关键卖点和号召：'],
    ['image', '主视觉图', '根据下面产品信息，生成一张适合宣传视频封面的横版主视觉图：'],
    ['audio', '配音 BGM', '为下面的宣传文案生成一段 15 秒的专业配音+节奏背景乐：'],
    ['video', '宣传视频', '使用配音、主视觉和文案合成一条 15 秒产品宣传短视频：'],
  ]],
  ['/ecommerce-image', '电商商品图', '生成平台合规的电商组图', '电商', [
    ['text', '卖点策划', '根据以下电商产品信息，整理 3-5 个核心卖点（适合做标题）：'],
    ['image', '商品主图', '根据下面卖点，生成电商合规的正方形商品主图（白底/突出主体）：'],
    ['image', '场景图', '生成一张商品在真实使用场景的横版场景图：'],
    ['image', '细节图', '生成一张展示商品材质/细节的近景特写图：'],
  ]],
  ['/audiobook', '有声书', '多角色有声书自动生成', '教育', [
    ['script', '有声书脚本', '把以下内容整理为适合朗读的多角色有声书脚本（场景+对话+旁白）：'],
    ['audio', '章节配音', '根据下面的脚本，生成情感自然的多角色有声书音频（含背景音乐）：'],
  ]],
  ['/character-scene-storyboard', '角色场景分镜板', '剧本自动拆分生成分镜板', '专业影视', [
    ['script', '剧本拆解', '把以下剧本文本拆解成标准分镜表（场景号/角色/动作/镜头/对白）：'],
    ['text', '角色设定', '根据剧本整理出场角色设定（姓名/外貌/性格）：'],
    ['image', '角色定妆图', '按照角色设定，生成一张主角正脸定妆图：'],
    ['table', '分镜表', '按 Markdown 表格输出最终分镜表（|场景|景别|镜头|动作|台词|时长|）：'],
  ]],
  ['/3d-animation', '3D动画短片', '角色场景设定与视频合成', '动画', [
    ['text', '角色场景设定', '根据创意写 3D 短片的角色+场景设定：'],
    ['image', '角色图', '根据设定生成 3D 风格的主角立绘：'],
    ['video', '合成视频', '根据镜头方案合成 3D 动画短片：'],
  ]],
  ['/brand-video', '品牌宣传短片', '素材与推广目标合成短片', '商业广告', [
    ['script', '品牌脚本', '根据以下品牌简介，写一条 30 秒宣传视频分镜脚本：'],
    ['image', '品牌素材图', '生成一张符合品牌调性的高质量横版素材图：'],
    ['video', '品牌短片', '根据脚本+素材图合成 30 秒品牌宣传短片：'],
  ]],
  ['/mv-subtitle', '音乐MV字幕', '歌词节奏拆解与动态字幕', '创意实验', [
    ['audio', '歌曲音频', '根据下面歌曲生成演唱音频（用于字幕时序）：'],
    ['text', '歌词拆解', '根据歌曲文本逐句拆解每一句对应的时间戳与情绪标注：'],
    ['video-edit', '动态字幕剪辑', '使用歌词拆解+歌曲音频，生成带动态字幕的音乐 MV 剪辑方案：'],
  ]],
];

describe('built-in skill workflows', () => {
  it('hold exactly the eight workflows, in order, with their texts', () => {
    const actual = builtinSkillWorkflows.map((w) => [
      w.cmd,
      w.name,
      w.description,
      w.category,
      w.items.map((s) => [s.kind, s.label, s.promptPrefix]),
    ]);
    const withBreaks = expected.map(([cmd, name, desc, cat, steps]) => [
      cmd,
      name,
      desc,
      cat,
      steps.map(([kind, label, text]) => [kind, label, `${text}\n`]),
    ]);
    expect(actual).toEqual(withBreaks);
  });

  it.each([
    ['/audiobook', ['有声书脚本', '章节配音']],
    ['/mv-subtitle', ['歌曲音频', '歌词拆解', '动态字幕剪辑']],
    ['/Audiobook', null],
    ['/audiobook ', null],
    [' /audiobook', null],
    ['audiobook', null],
    ['', null],
  ] as const)('findSkillWorkflow(%j) matches exactly', (cmd, labels) => {
    const found = findSkillWorkflow(cmd);
    if (labels === null) expect(found).toBeUndefined();
    else expect(found?.items.map((s) => s.label)).toEqual(labels);
  });

  it('give one built-in, enabled skill each, ids skill-1 to skill-8', () => {
    expect(defaultSkills()).toEqual(
      expected.map(([cmd, name, desc, category], i) => ({
        id: `skill-${i + 1}`,
        name,
        cmd,
        desc,
        category,
        builtin: true,
        enabled: true,
      })),
    );
  });
});
