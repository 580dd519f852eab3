import { ExternalLink, X } from 'lucide-react';
import { APP_VERSION, PRODUCT_DESCRIPTION, PRODUCT_INITIAL, PRODUCT_NAME, rightsLine } from '../branding';
import { openRepository, openWebsite } from './aboutLinks';

export interface AboutDialogProps {
  isOpen: boolean;
  onClose: () => void;
}

export function AboutDialog({ isOpen, onClose }: AboutDialogProps) {
  if (!isOpen) return null;

  return (
    <div className="about-dialog-overlay" onClick={onClose}>
      <div
        className="about-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="about-dialog-title"
        onClick={(event) => event.stopPropagation()}
      >
        <button type="button" className="about-close-btn" aria-label="Close" onClick={onClose}>
          <X className="w-4 h-4" aria-hidden="true" />
        </button>
        <div className="about-logo">
          <div className="about-icon" aria-hidden="true">
            {PRODUCT_INITIAL}
          </div>
        </div>
        <h2 id="about-dialog-title" className="about-title">
          {PRODUCT_NAME}
        </h2>
        <p className="about-version">Version {APP_VERSION}</p>
        <p className="about-description">{PRODUCT_DESCRIPTION}</p>
        <div className="about-links">
          <button type="button" className="about-link" onClick={() => void openWebsite()}>
            <ExternalLink className="w-4 h-4" aria-hidden="true" />
            Website
          </button>
          <button type="button" className="about-link" onClick={() => void openRepository()}>
            <ExternalLink className="w-4 h-4" aria-hidden="true" />
            GitHub
          </button>
        </div>
        {/* Read from the clock each time the dialog is drawn. */}
        <p className="about-copyright">{rightsLine(new Date().getFullYear())}</p>
      </div>
    </div>
  );
}
