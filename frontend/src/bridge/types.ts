// The records the native side sends and takes, in their JSON forms.

export interface User {
  id: string;
  email: string;
  name: string | null;
  profileImage: string | null;
}

export interface Style {
  id: string;
  name: string;
  prompt: string;
  category?: string | null;
  isDefault: boolean;
  isSystemTemplate: boolean;
}

export interface AuthState {
  user: User | null;
  access_token: string | null;
  refresh_token: string | null;
  styles: Style[];
  selected_style_id: string | null;
  /** The login stored at start could not be read, and no login has been made since. */
  stored_login_unreadable?: boolean;
}

/** A microphone: `name` is stable and is what is stored and sent back; `description` is what people know it by. */
export interface AudioDevice {
  name: string;
  is_default: boolean;
  is_selected: boolean;
  description: string;
}

/** A screen position in physical pixels. */
export type ScreenPoint = [number, number];

export interface DeepLinkPayload {
  urls: string[];
}

export interface SingleInstancePayload {
  args: string[];
  cwd: string;
}

/** Payloads of the native events the page listens to. */
export interface NativeEvents {
  /** The PCM as base64 text; read it with `onAudioData`. */
  'audio-data': string;
  'audio-level': number;
  'audio-silence-warning': null;
  'audio-detected': null;
  'audio-device-info': string;
  /** Read it with `onCaptureState`. */
  'audio-capture-state': unknown;
  'global-mouse-click': ScreenPoint;
  'toggle-dictation': null;
  'auth:logged-out': null;
  'style:changed': { styleId: string } | null;
  'about:open-requested': null;
  'settings:open-requested': null;
  'auth:show-login-dialog': null;
  'deep-link-received': DeepLinkPayload;
  'single-instance': SingleInstancePayload;
}

export type NativeEventName = keyof NativeEvents;
