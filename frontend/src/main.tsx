import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { loginLinkInbox } from './app/loginLinkInbox';
import { primeSettings } from './settings/settingsStore';
import './styles.css';

// Before the first render: a login link forwarded right after start-up must not be missed.
loginLinkInbox.open();

// The first render reads the settings, so the settings file is read before it.
void primeSettings().then(() => {
  createRoot(document.getElementById('root')!).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
});
