// Typed wrappers of the program's own commands. A failing command rejects with the
// plain error string the native side answered.
import { invoke } from './bridge';
import { withoutNul } from './commandText';
import type { AudioDevice, AuthState, ScreenPoint, Style, User } from './types';

export type InsertionMethod = 'clipboard' | 'typing';

export const nativeCommands = {
  getAuthState: () => invoke<AuthState>('get_auth_state_cmd'),
  isLoggedIn: () => invoke<boolean>('is_logged_in_cmd'),
  saveTokens: (accessToken: string, refreshToken: string) =>
    invoke<null>('save_tokens_cmd', { accessToken, refreshToken }),
  saveUser: (user: User) => invoke<null>('save_user_cmd', { user }),
  logout: () => invoke<null>('logout_cmd'),
  setStyles: (styles: Style[]) => invoke<null>('set_styles_cmd', { styles }),
  getStyles: () => invoke<Style[]>('get_styles_cmd'),
  setSelectedStyle: (styleId: string | null) => invoke<null>('set_selected_style_cmd', { styleId }),
  getSelectedStyle: () => invoke<Style | null>('get_selected_style_cmd'),

  startAudioCapture: () => invoke<string>('start_audio_capture'),
  stopAudioCapture: () => invoke<null>('stop_audio_capture'),
  listAudioDevices: () => invoke<AudioDevice[]>('list_audio_devices_cmd'),
  setAudioDevice: (deviceName: string) => invoke<null>('set_audio_device_cmd', { deviceName }),

  saveFocusedWindow: () => invoke<null>('save_focused_window_cmd'),
  getCursorPosition: () => invoke<ScreenPoint | null>('get_cursor_position_cmd'),
  // A NUL would cut the insertion short: the text on both sides of it is inserted.
  /** Use `insertText` of ./insertion, which tells what became of the text. */
  injectText: (text: string, method: InsertionMethod, restoreFocus = true) =>
    invoke<unknown>('inject_text_cmd', { text: withoutNul(text), method, restoreFocus }),
  startMouseHook: () => invoke<null>('start_mouse_hook_cmd'),
  stopMouseHook: () => invoke<null>('stop_mouse_hook_cmd'),

  enableAutostart: () => invoke<null>('enable_autostart_cmd'),
  disableAutostart: () => invoke<null>('disable_autostart_cmd'),
  isAutostartEnabled: () => invoke<boolean>('is_autostart_enabled_cmd'),
};
