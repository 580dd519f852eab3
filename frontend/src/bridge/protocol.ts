// The page ↔ native protocol, in one place.
//
// invoke   page → native: window.__HOSTRA_IPC__.invoke({cmd, args}), where args is the
//          JSON text of the arguments object (args that are not text count as raw
//          bytes, which every own command that reads a key refuses; cmd is matched
//          whole, byte for byte). The framework defines invoke before the page's
//          script runs and carries the call to native code through a relay that the
//          page cannot reach (it accepts calls of the top document only). The
//          promise resolves with the JSON text of a reply: {"ok":true,"value":<result>}
//          or {"ok":false,"error":<error>}; an own command's error is a plain string.
// callback native → page: window.__HOSTRA_IPC__.deliver(id, messageJsonText) runs the
//          page callback registered under that id; the page sets deliver.
// event    a callback registered with "plugin:event|listen"; its message is
//          {"event", "id", "payload"}.
// channel  an argument serialised as {"__channel__": id}; each message arrives as a
//          callback message {"index", "message"}, numbered from 0 in sending order.

export interface InvokeReply {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

export interface NativeIpc {
  invoke(message: { cmd: string; args: string }): Promise<unknown>;
  deliver(id: number, message: string): void;
}

export interface ChannelMessage {
  index: number;
  message: unknown;
}

export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

export const CHANNEL_KEY = '__channel__';

declare global {
  interface Window {
    __HOSTRA_IPC__?: NativeIpc;
  }
}
