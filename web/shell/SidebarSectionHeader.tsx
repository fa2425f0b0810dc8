import { Menu, Tooltip } from '@mantine/core';
import { ArrowUpRight, Check, ChevronDown, ChevronRight, Clock, FolderTree, ListFilter, Plus } from 'lucide-react';
import { useState, type ReactNode, type SyntheticEvent } from 'react';
import { treeTexts } from './catalogue';
import type { GroupMode } from './treeViewStore';

interface Props {
  label: string;
  open: boolean;
  onToggle(): void;
  /** Buttons at the right; their clicks do not open or close the section. */
  children?: ReactNode;
  /** Keeps the header's hover buttons shown (while one of their menus is open). */
  holdButtons?: boolean;
}

const stop = (e: SyntheticEvent) => e.stopPropagation();

/** A section's header: a click opens or closes the section. */
export function SidebarSectionHeader({ label, open, onToggle, children, holdButtons = false }: Props) {
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className={`al-section${open ? ' is-open' : ''}${holdButtons ? ' is-shown' : ''}`} onClick={onToggle}>
      <button type="button" className="al-section-label" aria-expanded={open}>
        <span>{label}</span>
        <Chevron size={14} className="al-section-chevron" />
      </button>
      {children ? (
        <span className="al-section-btns" onClick={stop}>
          {children}
        </span>
      ) : null}
    </div>
  );
}

/** The "最近" header's button to the projects page. */
export function ViewAllButton({ onClick }: { onClick(): void }) {
  return (
    <Tooltip label={treeTexts.viewAllWorks} position="top">
      <button type="button" className="al-section-btn is-always" aria-label={treeTexts.viewAllWorks} onClick={onClick}>
        <ArrowUpRight size={14} />
      </button>
    </Tooltip>
  );
}

/** The projects header's two hover buttons: the grouping menu and "新建项目". */
export function ProjectHeaderButtons({
  mode,
  onMode,
  onNewProject,
  onMenuChange,
}: {
  mode: GroupMode;
  onMode(mode: GroupMode): void;
  onNewProject(): void;
  onMenuChange(open: boolean): void;
}) {
  const [opened, setOpened] = useState(false);
  const change = (open: boolean) => {
    setOpened(open);
    onMenuChange(open);
  };
  const choices: { mode: GroupMode; label: string; icon: ReactNode }[] = [
    { mode: 'folder', label: treeTexts.groupByProject, icon: <FolderTree size={14} /> },
    { mode: 'flat', label: treeTexts.groupFlat, icon: <Clock size={14} /> },
  ];
  return (
    <>
      <Menu opened={opened} onChange={change} position="bottom-end" width={170} zIndex={10000}>
        <Menu.Target>
          <button type="button" className="al-section-btn" aria-label={treeTexts.groupMode} title={treeTexts.groupMode}>
            <ListFilter size={14} />
          </button>
        </Menu.Target>
        <Menu.Dropdown className="al-group-menu" onClick={stop}>
          <Menu.Label>{treeTexts.groupMode}</Menu.Label>
          {choices.map((c) => (
            <Menu.Item
              key={c.mode}
              leftSection={c.icon}
              rightSection={mode === c.mode ? <Check size={14} className="al-group-tick" /> : null}
              onClick={() => onMode(c.mode)}
            >
              {c.label}
            </Menu.Item>
          ))}
        </Menu.Dropdown>
      </Menu>
      <Tooltip label={treeTexts.newProject} position="top">
        <button type="button" className="al-section-btn" aria-label={treeTexts.newProject} onClick={onNewProject}>
          <Plus size={14} />
        </button>
      </Tooltip>
    </>
  );
}
