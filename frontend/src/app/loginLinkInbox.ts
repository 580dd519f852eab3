// Login links can arrive before the root component has mounted: the native side forwards a
// link the program was started with 500 ms after its setup, and an event reaches only the
// listeners registered by then. So the page subscribes to "deep-link-received" as soon as its
// script runs, and keeps what arrives until the root component takes it.
import { onNativeEvent, type UnlistenFn } from '../bridge/platform';
import type { DeepLinkPayload } from '../bridge/types';
import { logger } from '../platform/logger';

export type LoginLinkHandler = (payload: DeepLinkPayload) => void;

export class LoginLinkInbox {
  #subscription: Promise<UnlistenFn | null> | null = null;
  #held: DeepLinkPayload[] = [];
  #handler: LoginLinkHandler | null = null;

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
    if (this.#handler) this.#handler(payload);
    else this.#held.push(payload);
  }
}

/** The page's one inbox, opened by the page script before the first render. */
export const loginLinkInbox = new LoginLinkInbox();
