import { fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';

const setup = (props: { danger?: boolean; confirmLabel?: string } = {}) => {
  const onConfirm = vi.fn();
  const onCancel = vi.fn();
  const utils = render(
    <ConfirmDialog title="删除「草稿」？" message="项目会从侧栏移除。" onConfirm={onConfirm} onCancel={onCancel} {...props} />,
  );
  return { onConfirm, onCancel, ...utils };
};

describe('ConfirmDialog', () => {
  it('is a modal dialog named by its title with cancel first and focused', () => {
    setup();
    const dialog = screen.getByRole('dialog', { name: '删除「草稿」？' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    const buttons = screen.getAllByRole('button');
    expect(buttons.map((b) => b.textContent)).toEqual(['取消', '确定']);
    expect(buttons[0]).toHaveFocus();
    expect(buttons[1]).toHaveClass('cd-btn-primary');
  });

  it('brings back a focus that something outside takes after it opened (a menu handing the focus to its trigger)', async () => {
    const outside = document.createElement('button');
    outside.textContent = '文件';
    document.body.append(outside);
    try {
      setup();
      outside.focus();
      expect(screen.getByRole('button', { name: '取消' })).toHaveFocus();
      await userEvent.keyboard('{Tab}');
      expect(screen.getByRole('button', { name: '确定' })).toHaveFocus();
    } finally {
      outside.remove();
    }
  });

  it('uses the danger look and the given labels', () => {
    setup({ danger: true, confirmLabel: '删除' });
    expect(screen.getByRole('button', { name: '删除' })).toHaveClass('cd-btn-danger');
  });

  it('Enter right after opening cancels', async () => {
    const { onCancel, onConfirm } = setup();
    await userEvent.keyboard('{Enter}');
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(onConfirm).not.toHaveBeenCalled();
  });

  it('Escape anywhere cancels with its default suppressed, until unmounted', () => {
    const { onCancel, unmount } = setup();
    const e = new KeyboardEvent('keydown', { key: 'Escape', cancelable: true });
    window.dispatchEvent(e);
    expect(onCancel).toHaveBeenCalledTimes(1);
    expect(e.defaultPrevented).toBe(true);
    unmount();
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('a press on the overlay cancels; a press in the panel does not', () => {
    const { onCancel, container } = setup();
    fireEvent.mouseDown(screen.getByText('项目会从侧栏移除。'));
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.mouseDown(container.querySelector('.cd-overlay')!);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('confirm calls onConfirm', () => {
    const { onConfirm, onCancel } = setup();
    fireEvent.click(screen.getByRole('button', { name: '确定' }));
    expect(onConfirm).toHaveBeenCalledTimes(1);
    expect(onCancel).not.toHaveBeenCalled();
  });
});
