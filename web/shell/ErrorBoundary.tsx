import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorPageTexts } from './catalogue';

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
        <div className="eb-title">{errorPageTexts.title}</div>
        <div className="eb-desc">{errorPageTexts.description}</div>
        <div className="eb-actions">
          <button type="button" className="eb-btn is-primary" onClick={this.reset}>
            {errorPageTexts.reload}
          </button>
          <button
            type="button"
            className="eb-btn is-secondary"
            onClick={() => window.location.assign('/projects')}
          >
            {errorPageTexts.backToProjects}
          </button>
        </div>
      </div>
    );
  }
}
