import { PRODUCT_WORD } from '../branding';
import { useBrowserLogin } from './useBrowserLogin';

export interface LoginDialogProps {
  isOpen: boolean;
  onClose: () => void;
  /** Why the login link that came back did not log the user in (empty when none did). */
  completionError?: string;
  /** The login stored earlier could not be read: the dialog says why it asks for a new one. */
  storedLoginUnreadable?: boolean;
}

const STORED_LOGIN_UNREADABLE_NOTE = 'Your saved login could not be read, so you need to log in again.';

export function LoginDialog({ isOpen, onClose, completionError = '', storedLoginUnreadable = false }: LoginDialogProps) {
  const { errorMessage, isOpening, isWaiting, handleSignIn, clearLoginWait } = useBrowserLogin(isOpen);

  if (!isOpen) return null;
  const shownError = errorMessage !== '' ? errorMessage : completionError;

  const handleClose = () => {
    clearLoginWait();
    onClose();
  };

  return (
    <div className="login-dialog-overlay" onClick={handleClose}>
      <div
        className="login-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="login-dialog-title"
        onClick={(event) => event.stopPropagation()}
      >
        <button type="button" className="login-close-btn" aria-label="Close" onClick={handleClose}>
          ✕
        </button>
        <h2 id="login-dialog-title">Login to {PRODUCT_WORD}</h2>
        {storedLoginUnreadable && (
          <p className="login-note" role="note">
            {STORED_LOGIN_UNREADABLE_NOTE}
          </p>
        )}
        <p className="login-instructions">Connect your {PRODUCT_WORD} account (Google OAuth):</p>
        <ol className="login-steps">
          <li>Click below to open Google login</li>
          <li>Choose your account</li>
          <li>The app will open automatically when complete</li>
        </ol>
        {isWaiting ? (
          <div className="login-waiting" role="status">
            <div className="login-spinner" aria-hidden="true" />
            <p>Waiting for login to complete...</p>
            <p className="login-hint">Complete the login in your browser</p>
          </div>
        ) : (
          <button type="button" className="login-browser-btn" disabled={isOpening} onClick={() => void handleSignIn()}>
            {isOpening ? 'Opening Browser...' : 'Sign in with Google'}
          </button>
        )}
        {shownError !== '' && (
          <div className="login-error" role="alert">
            {shownError}
          </div>
        )}
        <div className="login-actions">
          <button type="button" className="btn-cancel" onClick={handleClose}>
            {isWaiting ? 'Cancel' : 'Close'}
          </button>
        </div>
      </div>
    </div>
  );
}
