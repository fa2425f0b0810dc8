import { CircleCheck, CircleX, X } from 'lucide-react';
import { useEffect, type MouseEvent } from 'react';
import { useNavigate } from 'react-router';
import { texts } from './catalogue';
import { DEFAULT_NOTICE_TTL, useNoticeStore, type Notice } from '../core/noticeStore';

export function NoticeItem({ notice }: { notice: Notice }) {
  const navigate = useNavigate();
  const { id, ttl } = notice;

  useEffect(() => {
    const timer = window.setTimeout(() => useNoticeStore.getState().dismiss(id), ttl ?? DEFAULT_NOTICE_TTL);
    return () => window.clearTimeout(timer);
  }, [id, ttl]);

  const dismiss = () => useNoticeStore.getState().dismiss(id);

  const onClick = () => {
    if (notice.pageId) navigate(`/canvas/${notice.pageId}`);
    dismiss();
  };

  const onAction = (e: MouseEvent) => {
    e.stopPropagation();
    // A throwing action leaves the notice in place.
    notice.action!.onClick();
    dismiss();
  };

  const onClose = (e: MouseEvent) => {
    e.stopPropagation();
    dismiss();
  };

  const success = notice.tone === 'success';
  const Icon = success ? CircleCheck : CircleX;
  return (
    <div
      className={`nc-item ${success ? 'nc-success' : 'nc-error'}`}
      role="status"
      data-notice-id={id}
      onClick={onClick}
    >
      <Icon className="nc-icon" size={16} />
      <div className="nc-body">
        <div className="nc-title">{notice.title}</div>
        {notice.detail ? <div className="nc-detail">{notice.detail}</div> : null}
        {notice.action ? (
          <button type="button" className="nc-action" onClick={onAction}>
            {notice.action.label}
          </button>
        ) : null}
      </div>
      <button type="button" className="nc-close" title={texts.noticeClose} aria-label={texts.noticeClose} onClick={onClose}>
        <X size={12} />
      </button>
    </div>
  );
}
