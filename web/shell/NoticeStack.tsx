import { NoticeItem } from './NoticeItem';
import { useNoticeStore } from '../core/noticeStore';

/** The column of notices at the bottom right of the window, newest on top. */
export function NoticeStack() {
  const notices = useNoticeStore((s) => s.notices);
  if (notices.length === 0) return null;
  return (
    <div className="nc-stack">
      {notices.map((n) => (
        <NoticeItem key={n.id} notice={n} />
      ))}
    </div>
  );
}
