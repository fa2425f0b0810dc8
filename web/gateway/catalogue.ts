/** Texts of the model gateway that reach the user, kept in one place. */

export const gatewayText = {
  requestFailed: '请求失败',
  requestCancelled: '请求已取消',
  generationCancelled: '生成已取消',
  networkDown: '网络无法连接',
  timeout: (seconds: number) => `请求超时（${seconds} 秒）`,

  emptyChat: '模型返回内容为空',
  emptyImages: '图片生成结果为空',
  emptySpeech: '语音生成结果为空',
  speechNotAudio: '语音接口返回的不是音频',
  minimaxFailed: 'MiniMax 语音合成失败',
  minimaxNoAudio: 'MiniMax 没有返回音频数据',

  promptEmpty: '提示词为空',
  optimizerEmpty: '模型返回为空',
  optimizerDemo: '演示模式下无法优化提示词，请先配置对话模型',
  optimizerSystem:
    '你是资深 AI 提示词工程师。把用户给出的提示词改写得更具体、更有画面感、更易被生成模型理解；保留原意与原始语言，不要添加解释、前缀或引号，只输出改写后的提示词。',

  needBaseUrl: '请先填写 Base URL',
  needApiKey: '请先填写 API Key',
  connectionFoundModel: (model: string, count: number) =>
    `连接成功 ✓ 找到模型「${model}」，共 ${count} 个模型可用`,
  connectionModelCount: (count: number) => `连接成功 ✓ 共 ${count} 个模型可用`,
  connectionChatOk: (model: string) => `连接成功 ✓ 模型「${model}」返回正常`,
  connectionNoChoices: '响应格式不合法（缺少 choices 字段）',
  connectionFailed: '请求失败，请检查 URL / KEY / 模型',

  taskRunning: '该节点已有视频任务在运行，请等待完成或先取消',
  demoVideo: (reason: string) => `演示模式不生成视频（${reason}），请配置视频模型`,
  resumeDemo: (reason: string) => `无法重连任务：${reason}`,
  resumeForeignHost: '无法重连任务：任务的轮询地址不属于当前配置的服务地址，请重新生成',
  needPublicImage:
    '图生视频需要公网可访问的图片 URL（本地文件暂不支持），请先上传图片或改用远程图片链接',
  videoNoResult: '视频接口既没有返回 URL 也没有返回任务 ID，请确认服务商接口格式',
  videoFailed: '视频生成失败',
  videoDone: '视频生成完成',
  videoSubmitted: (jobId: string) => `任务 ${jobId.slice(0, 8)} 已提交，排队中…`,
  videoQueued: '排队中…',
  videoRunning: '视频生成中…',
  videoResuming: '重连任务中…',
  videoTimeout: (seconds: number, jobId: string) =>
    `视频生成超时（${seconds} 秒），任务 ID: ${jobId}。请稍后在服务商后台查看结果。`,
  resumeTimeout: (jobId: string) =>
    `重连轮询超时，任务 ID: ${jobId}。任务可能仍在服务商后台生成，稍后可再次打开应用继续等待。`,
  klingSubmitFailed: 'Kling 任务提交失败',
  klingNoTaskId: 'Kling 接口未返回 task_id',
  klingNoVideo: '任务成功但没有返回视频 URL',
  klingFailed: 'Kling 视频生成失败',
  klingTimeout: (taskId: string) => `视频生成超时，任务 ID: ${taskId}`,
  klingNoPath: '缺少 Kling 轮询地址，无法恢复任务，请重新生成',

  demoFirstLine: (reason: string) => `【演示模式】${reason}。`,
  demoSecondLine: '配置真实模型后，这里会显示真实生成结果。',
  demoReceived: '— 收到的内容 —',
  demoImageTitle: '演示模式 · 未调用真实模型',
  demoModelName: '演示模式',
  noModel: (label: string) => `没有可用的${label}模型`,
  modelMissing: (name: string, items: string[]) => `模型「${name}」缺少 ${items.join(' / ')}`,
  keyNotForAddress: (name: string) =>
    `模型「${name}」的 API Key 不是为当前 Base URL 填写的，未发送请求。请到「设置 → 密钥」重新填写 API Key`,
  globalKeyNotForAddress: '全局 API Key 不是为当前全局 Base URL 填写的，未发送请求。请重新填写全局 API Key',
} as const;

/** Title and detail a node and a notice show for each kind of failure. */
export const userMessageText = {
  auth: {
    title: '账号未授权',
    detail: '请到「设置 → 密钥」检查 API Key 是否正确、是否已开通该模型。',
  },
  rate: { title: '排队中 / 额度不足', detail: '稍等 30 秒再试，或到服务商后台确认余额与限流。' },
  param: {
    title: '参数不被支持',
    withDetail: (detail: string) => `当前模型不支持该参数组合：${detail}`,
    noDetail: '当前模型不支持该参数组合，请调整后重试。',
  },
  content: { title: '内容被拦截' },
  network: { title: '网络无法连接', detail: '请检查网络或代理设置后重试。' },
  timeout: { title: '请求超时' },
  server: {
    title: '服务端异常',
    withDetail: (detail: string) => `上游服务异常：${detail}`,
    noDetail: '上游服务异常，请稍后重试。',
  },
  config: { title: '模型未配置' },
  cancelled: { title: '已取消' },
  unknown: { title: '生成失败' },
} as const;
