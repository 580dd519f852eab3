import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { loginLinkInbox } from './app/loginLinkInbox';
import './styles.css';

// Before the first render: a login link forwarded right after start-up must not be missed.
loginLinkInbox.open();

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
