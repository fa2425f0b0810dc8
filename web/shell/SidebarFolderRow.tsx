import { Tooltip } from '@mantine/core';
import { ArrowUpRight, Folder, FolderOpen, Plus } from 'lucide-react';
import { memo } from 'react';
import type { ProjectFolder } from '../projects/projectTree';
import { treeTexts } from './catalogue';
import { useTreeActions } from './treeContext';
import { useTreeDialogStore } from './treeDialogStore';

interface Props {
  folder: ProjectFolder;
  expanded: boolean;
  active: boolean;
  onToggle(id: string): void;
}

/**
 * One project's row: expands to its pages (drawn by the tree under it), and
 * offers "查看全部" and "新建创作页", shown while the pointer is on it or it is active.
 */
export const SidebarFolderRow = memo(function SidebarFolderRow({ folder, expanded, active, onToggle }: Props) {
  const actions = useTreeActions();
  const Icon = expanded ? FolderOpen : Folder;
  return (
    <div
      className={`al-folder-row app-folder-row${active ? ' active' : ''}${expanded ? ' is-open' : ''}`}
      role="button"
      aria-expanded={expanded}
      data-folder={folder.id}
      onClick={() => onToggle(folder.id)}
    >
      <Icon size={16} strokeWidth={1.5} className="al-folder-icon" />
      <span className="al-folder-name">{folder.label}</span>
      <span className="folder-actions" onClick={(e) => e.stopPropagation()}>
        <Tooltip label={treeTexts.viewProject(folder.children.length)} position="top">
          <button
            type="button"
            className="folder-action-btn"
            aria-label={treeTexts.viewProject(folder.children.length)}
            onClick={() => actions.open(folder.path)}
          >
            <ArrowUpRight size={14} />
          </button>
        </Tooltip>
        <Tooltip label={treeTexts.newPage} position="top">
          <button
            type="button"
            className="folder-action-btn"
            aria-label={treeTexts.newPage}
            onClick={() => useTreeDialogStore.getState().openNewPage(folder.id)}
          >
            <Plus size={14} />
          </button>
        </Tooltip>
      </span>
    </div>
  );
});
