// A fence around one view (a dialog or the overlay): a fault while it renders writes an
// error line and closes that view alone. Without it React unmounts the whole page, and the
// hotkey, the triggers and the speech connection go with it.
import { Component, type ReactNode } from 'react';
import { logger } from '../platform/logger';

interface Props {
  /** The view's name for the error line. */
  view: string;
  /** Closes the view; called once per fault. */
  onFault: () => void;
  /** The view renders again once this value changes after a fault (a dialog closed and reopened, a new dictation). */
  resetKey: unknown;
  children: ReactNode;
}

interface State {
  failed: boolean;
}

export class ViewBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    logger.error('[App] A view failed to render and was closed:', this.props.view, error);
    this.props.onFault();
  }

  componentDidUpdate(previous: Props): void {
    if (this.state.failed && previous.resetKey !== this.props.resetKey) this.setState({ failed: false });
  }

  render(): ReactNode {
    return this.state.failed ? null : this.props.children;
  }
}
