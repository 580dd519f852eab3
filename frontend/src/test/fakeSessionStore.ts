// The native session store as the page sees it through the fake bridge: the `AuthState`
// and the commands that read and change it, checking the records the way the native
// side does (a user needs a string id and email; a style needs its required keys).
import type { AuthState, Style, User } from '../bridge/types';
import { CommandError, type FakeBridge } from './fakeBridge';

const STYLE_KEYS: Record<string, 'string' | 'boolean'> = {
  id: 'string',
  name: 'string',
  prompt: 'string',
  isDefault: 'boolean',
  isSystemTemplate: 'boolean',
};

function argumentError(key: string, command: string, reason: string): CommandError {
  return new CommandError(`invalid args \`${key}\` for command \`${command}\`: ${reason}`);
}

function checkUser(user: unknown): User {
  const record = user as Record<string, unknown> | null;
  for (const key of ['id', 'email']) {
    if (typeof record?.[key] !== 'string') throw argumentError('user', 'save_user_cmd', `missing field \`${key}\``);
  }
  return user as User;
}

function checkStyles(styles: unknown): Style[] {
  if (!Array.isArray(styles)) throw argumentError('styles', 'set_styles_cmd', 'invalid type: map, expected a sequence');
  for (const style of styles as Record<string, unknown>[]) {
    for (const [key, type] of Object.entries(STYLE_KEYS)) {
      if (typeof style?.[key] !== type) throw argumentError('styles', 'set_styles_cmd', `missing field \`${key}\``);
    }
  }
  return styles as Style[];
}

export interface FakeSessionStore {
  state: AuthState;
}

/** Answers the session commands from one `AuthState`, which the test may read and change. */
export function installFakeSessionStore(bridge: FakeBridge, initial: Partial<AuthState> = {}): FakeSessionStore {
  const store: FakeSessionStore = {
    state: { user: null, access_token: null, refresh_token: null, styles: [], selected_style_id: null, ...initial },
  };
  bridge.answer({
    get_auth_state_cmd: () => structuredClone(store.state),
    is_logged_in_cmd: () => Boolean(store.state.access_token),
    save_tokens_cmd: ({ accessToken, refreshToken }) => {
      store.state.access_token = String(accessToken);
      store.state.refresh_token = String(refreshToken);
      // A login replaces the stored one that could not be read.
      if (store.state.stored_login_unreadable !== undefined) store.state.stored_login_unreadable = false;
    },
    save_user_cmd: ({ user }) => {
      store.state.user = checkUser(user);
    },
    logout_cmd: () => {
      store.state.user = null;
      store.state.access_token = null;
      store.state.refresh_token = null;
    },
    set_styles_cmd: ({ styles }) => {
      store.state.styles = checkStyles(styles);
    },
    get_styles_cmd: () => structuredClone(store.state.styles),
    set_selected_style_cmd: ({ styleId }) => {
      store.state.selected_style_id = typeof styleId === 'string' ? styleId : null;
    },
    get_selected_style_cmd: () =>
      store.state.styles.find((style) => style.id === store.state.selected_style_id) ?? null,
  });
  return store;
}
