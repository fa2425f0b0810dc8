import { useLocation, useNavigate } from 'react-router';
import { CreateProjectDialog } from '../projects/CreateProjectDialog';
import { NewCanvasPageDialog } from '../projects/NewCanvasPageDialog';
import { useProjectStore } from '../projects/projectStore';
import type { CanvasItem } from '../projects/projectTree';
import { TREE_UNDO_TTL, treeTexts } from './catalogue';
import { ConfirmDialog } from '../kit/ConfirmDialog';
import { useNoticeStore } from '../core/noticeStore';
import { useTreeDialogStore } from './treeDialogStore';

function DeleteConfirm({ item }: { item: CanvasItem }) {
  const navigate = useNavigate();
  const { pathname } = useLocation();
  const close = () => useTreeDialogStore.getState().clearDelete();
  const confirm = () => {
    const removal = useProjectStore.getState().deleteItem(item.id);
    if (removal) {
      if (pathname === item.path) navigate('/projects');
      useNoticeStore.getState().push({
        tone: 'success',
        title: treeTexts.deleted(item.label),
        detail: treeTexts.deletedDetail,
        ttl: TREE_UNDO_TTL,
        action: { label: treeTexts.undo, onClick: () => useProjectStore.getState().restoreItem(removal) },
      });
    }
    close();
  };
  return (
    <ConfirmDialog
      title={treeTexts.deleteTitle(item.label)}
      message={treeTexts.deleteMessage}
      confirmLabel={treeTexts.deleteConfirm}
      cancelLabel={treeTexts.deleteCancel}
      danger
      onConfirm={confirm}
      onCancel={close}
    />
  );
}

/** The project dialogs and the tree's delete confirmation, mounted once by the shell. */
export function TreeDialogs() {
  const newPage = useTreeDialogStore((s) => s.newPage);
  const pendingDelete = useTreeDialogStore((s) => s.pendingDelete);
  return (
    <>
      <CreateProjectDialog />
      <NewCanvasPageDialog
        open={newPage.open}
        presetFolderId={newPage.presetFolderId}
        onClose={() => useTreeDialogStore.getState().closeNewPage()}
      />
      {pendingDelete ? <DeleteConfirm item={pendingDelete} /> : null}
    </>
  );
}
