import { Loader2, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { pressable } from './pressable';

export interface SettingsButtonProps {
  children?: ReactNode;
  onClick?(): void;
  variant?: 'default' | 'primary' | 'ghost' | 'danger';
  size?: 'sm' | 'md';
  disabled?: boolean;
  loading?: boolean;
  icon?: LucideIcon;
  title?: string;
  className?: string;
}

export function SettingsButton({
  children,
  onClick,
  variant = 'default',
  size = 'md',
  disabled = false,
  loading = false,
  icon: Icon,
  title,
  className,
}: SettingsButtonProps) {
  const iconSize = size === 'sm' ? 12 : 13;
  const inert = disabled || loading;
  return (
    <div
      className={`stg-btn is-${size} is-${variant}${disabled ? ' is-disabled' : ''}${className ? ` ${className}` : ''}`}
      title={title}
      aria-disabled={inert || undefined}
      aria-busy={loading || undefined}
      {...pressable(inert ? undefined : onClick)}
    >
      {loading ? <Loader2 size={iconSize} className="stg-spin" /> : Icon ? <Icon size={iconSize} /> : null}
      {children}
    </div>
  );
}
