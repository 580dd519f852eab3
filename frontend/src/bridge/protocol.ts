// The page ↔ native protocol, in one place.
//
// invoke   page → native: window.webkit.messageHandlers.hostra.postMessage({cmd, args})
//          where args is the JSON text of the arguments object (args that are not text
//          count as raw bytes, which every own command that reads a key refuses; cmd
//          is matched whole, byte for byte). The promise resolves
//          with the JSON text of a reply: {"ok":true,"value":<result>} or
//          {"ok":false,"error":<error>}; an own command's error is a plain string.
// callback native → page: window.__HOSTRA_IPC__.deliver(id, messageJsonText) runs the
//          page callback registered under that id.
// event    a callback registered with "plugin:event|listen"; its message is
//          {"event", "id", "payload"}.
// channel  an argument serialised as {"__channel__": id}; each message arrives as a
//          callback message {"index", "message"}, numbered from 0 in sending order.

export interface InvokeReply {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

export interface NativeMessageHandler {
  postMessage(message: { cmd: string; args: string }): Promise<unknown>;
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
    webkit?: { messageHandlers?: { hostra?: NativeMessageHandler } };
    __HOSTRA_IPC__?: { deliver(id: number, message: string): void };
  }
}
