import { PRODUCT_WORD, SITE_NAME } from '../branding';

export function BrandingFooter() {
  return (
    <div className="branding-container">
      <div className="branding-logo">
        <svg className="branding-icon" width="14" height="14" viewBox="0 0 32 32" aria-hidden="true">
          <defs>
            <linearGradient id="brandGradient" x1="0" y1="0" x2="32" y2="32" gradientUnits="userSpaceOnUse">
              <stop offset="0%" stopColor="#8b5cf6" />
              <stop offset="100%" stopColor="#6366f1" />
            </linearGradient>
          </defs>
          <circle cx="16" cy="16" r="14" fill="url(#brandGradient)" />
          <path d="M12 20c0-4 2.5-7 6-7s6 3 6 7" stroke="white" strokeWidth="2.5" strokeLinecap="round" fill="none" />
          <circle cx="16" cy="11" r="2.5" fill="white" />
        </svg>
        <span className="branding-text">{PRODUCT_WORD}</span>
      </div>
      <span className="branding-url">{SITE_NAME}</span>
    </div>
  );
}
