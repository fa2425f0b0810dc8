import { Component, type ErrorInfo, type ReactNode } from 'react';

export type BoundaryScope = 'app' | 'canvas';

interface Props {
  scope: BoundaryScope;
  onError?: (error: unknown, info: ErrorInfo) => void;
  children?: ReactNode;
}

interface State {
  error: unknown;
}

/**
 * Shows an error page in place of its children when one of them fails to
 * render, after the canvas has been written to local storage (`onError`).
 */
export class ErrorBoundary extends Component<Props, State> {
  override state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    // A thrown null/undefined still has to count as a failure.
    return { error: error ?? new Error('unknown render failure') };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    try {
      this.props.onError?.(error, info);
    } catch {
      /* the error page is shown regardless */
    }
    console.error(`[ErrorBoundary:${this.props.scope}]`, error, info.componentStack);
  }

  reset = (): void => {
    this.setState({ error: null });
  };

  override render() {
    if (this.state.error == null) return this.props.children;
    return (
      <div className="eb-root" role="alert">
        <div className="eb-title">这个页面出了点问题</div>
        <div className="eb-desc">
          刚才的改动已尽量保存到本地，重新加载通常能恢复。如果反复出现，请把本页截图反馈给我们。
        </div>
        <div className="eb-actions">
          <button type="button" className="eb-btn is-primary" onClick={this.reset}>
            重新加载本页
          </button>
          <button
            type="button"
            className="eb-btn is-secondary"
            onClick={() => window.location.assign('/projects')}
          >
            返回项目列表
          </button>
        </div>
      </div>
    );
  }
}
