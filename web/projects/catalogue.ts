/** The project library's keys, first-start data and texts. */
import type { ProjectTree } from './projectTree';

/** Local storage key of the project tree. */
export const PROJECTS_STORAGE_KEY = 'varnel-projects-v1';

/** What a refused write of the tree calls it. */
export const PROJECTS_LABEL = '项目列表';

/** The tree of a fresh installation, in force until something is stored. */
export function firstStartTree(): ProjectTree {
  return {
    pinned: [{ id: 'p1', label: 'V3 AvorAziruv', path: '/canvas/1', type: 'h3' }],
    folders: [
      {
        id: 'f1',
        label: '项目新手指引',
        path: '/projects/folder-tutorial',
        children: [
          { id: 'c1', label: 'detail-page-skill-course', path: '/canvas/2', type: 'detail' },
          { id: 'c2', label: '123', path: '/canvas/3', type: 'detail' },
        ],
      },
      { id: 'f2', label: 'Q', path: '/projects/folder-q', children: [] },
    ],
    ungrouped: [{ id: 'u1', label: 'test-canvas', path: '/canvas/4', type: 'detail' }],
  };
}

export const createProjectTexts = {
  title: '新建本地项目',
  nameLabel: '项目名称',
  namePlaceholder: '例如：Quillmark宣传片',
  info: '本地项目文件存储在本地设备，不会同步到云端。切换设备后需要手动迁移项目文件夹。',
  cancel: '取消',
  create: '创建项目',
  close: '关闭',
} as const;

export const newPageTexts = {
  title: '新建创作页',
  namePlaceholder: '输入名称',
  projectPrefix: '项目 ',
  ungrouped: '未分组',
  change: '更改',
  clearProject: '移出项目',
  newProject: '新建项目',
  /** Name of a project made from the drop-down: "项目 " and the count of projects after it. */
  newProjectName: (count: number) => `项目 ${count}`,
  settings: '设置',
  memoryTitle: '加载用户记忆',
  memoryDesc: '使用已有的用户记忆。',
  cancel: '取消',
  create: '创建',
  close: '关闭',
} as const;

export type ProjectSortKey = 'recent-opened' | 'recent-created' | 'alphabetical';

/** The sorts of the projects page, in menu order; the first is the default. */
export const projectSortOptions: ReadonlyArray<{ key: ProjectSortKey; label: string }> = [
  { key: 'recent-opened', label: '最近打开' },
  { key: 'recent-created', label: '最近创建' },
  { key: 'alphabetical', label: '字母排序' },
];

export const projectsPageTexts = {
  library: '项目库',
  pages: '创作页',
  description: '整理创作页面、管理项目资产，集中呈现项目内容',
  newProject: '新建项目',
  newPage: '新建创作页',
  search: '搜索',
  assetsTab: '项目资产',
  pageLine: '创作页',
  more: '更多',
  rename: '重命名',
  moveIn: '移入项目',
  moveOut: '移出项目',
  emptyProjects: '暂无项目，点击"新建项目"创建',
  emptyPages: '暂无创作页，点击"新建创作页"创建',
} as const;

/** The "move to project" submenu of the sidebar and the projects page. */
export const moveToProjectTexts = {
  searchProjects: '搜索项目',
} as const;
