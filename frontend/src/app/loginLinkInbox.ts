// Login links can arrive before the root component has mounted: the native side forwards a
// link the program was started with 500 ms after its setup, and an event reaches only the
// listeners registered by then. So the page subscribes to "deep-link-received" as soon as its
// script runs, and keeps what arrives until the root component takes it.
import { onNativeEvent, type UnlistenFn } from '../bridge/platform';
import type { DeepLinkPayload } from '../bridge/types';
import { logger } from '../platform/logger';

export type LoginLinkHandler = (payload: DeepLinkPayload) => void;

/**
 * A link the program was started with comes twice (forwarded once as a link and once as an
 * argument); the same link again within this time is that copy, and completing a login twice
 * would hide a window the user opened meanwhile.
 */
export const REPEATED_LINK_WINDOW_MS = 3000;

export class LoginLinkInbox {
  #subscription: Promise<UnlistenFn | null> | null = null;
  #held: DeepLinkPayload[] = [];
  #handler: LoginLinkHandler | null = null;
  #lastSeen = new Map<string, number>();

  /** Starts listening; later calls do nothing while the inbox is open. */
  open(): void {
    if (this.#subscription) return;
    this.#subscription = onNativeEvent('deep-link-received', (payload) => this.#receive(payload)).catch(
      (error: unknown) => {
        logger.error('[App] Failed to listen for login links:', error);
        return null;
      },
    );
  }

  /**
   * Hands every held payload, then each new one, to handler until the returned function is
   * called; payloads that arrive while nobody takes them are held again.
   */
  take(handler: LoginLinkHandler): () => void {
    this.open();
    this.#handler = handler;
    const held = this.#held;
    this.#held = [];
    for (const payload of held) handler(payload);
    return () => {
      if (this.#handler === handler) this.#handler = null;
    };
  }

  /** Stops listening and forgets what it held. */
  async close(): Promise<void> {
    const subscription = this.#subscription;
    this.#subscription = null;
    this.#held = [];
    this.#handler = null;
    const unlisten = await subscription;
    await unlisten?.();
  }

  #receive(payload: DeepLinkPayload): void {
    const now = Date.now();
    // Only links of the last few seconds are kept: a login link carries tokens.
    for (const [url, seen] of this.#lastSeen) if (now - seen >= REPEATED_LINK_WINDOW_MS) this.#lastSeen.delete(url);
    const urls = payload.urls.filter((url) => !this.#lastSeen.has(url));
    for (const url of payload.urls) this.#lastSeen.set(url, now);
    if (urls.length === 0) return;
    payload = { ...payload, urls };
    if (this.#handler) this.#handler(payload);
    else this.#held.push(payload);
  }
}

/** The page's one inbox, opened by the page script before the first render. */
export const loginLinkInbox = new LoginLinkInbox();
