/** How long ago a time was, in the interface's words ("3 分钟前"). */
export function formatRelativeTime(time: Date | number | string, now: number = Date.now()): string {
  const then = time instanceof Date ? time.getTime() : typeof time === 'number' ? time : new Date(time).getTime();
  const m = Math.floor((now - then) / 60_000);
  if (!(m >= 1)) return '刚刚';
  if (m < 60) return `${m} 分钟前`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h} 小时前`;
  const d = Math.floor(h / 24);
  if (d < 30) return `${d} 天前`;
  const months = Math.floor(d / 30);
  if (months < 12) return `${months} 个月前`;
  return `${Math.floor(months / 12)} 年前`;
}
