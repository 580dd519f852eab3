// The test harness page: embedded instead of the product page in the test executable
// only. It takes steps from the test's controller on loopback, carries them out through
// the same bridge module the product page uses, and reports every answer, event and
// channel message back.
import { Channel, emit, invoke, listen, type UnlistenFn } from '../src/bridge/bridge';
import type { InvokeReply } from '../src/bridge/protocol';

// The controller listens on a port of its own choosing; the test leaves its address in
// "harness.json" of the program's data folder, read here through the key-value store.
async function controllerAddress(): Promise<string> {
  const rid = await invoke<number>('plugin:store|load', { path: 'harness.json' });
  const [address] = await invoke<[unknown, boolean]>('plugin:store|get', { rid, key: 'controller' });
  await invoke('plugin:resources|close', { rid });
  if (typeof address !== 'string') throw 'harness.json names no controller';
  return address;
}

let CONTROLLER = '';

type Step =
  | {
      id: number;
      op: 'invoke';
      cmd: string;
      args?: Record<string, unknown>;
      channelArg?: string;
      // Answer with {value, eventsBeforeAnswer}: the listened events that reached the page
      // between the call and its answer.
      watchEvents?: boolean;
    }
  // Posts {cmd, args} to the bridge as a hand-written page could: args as raw bytes
  // when argsBytes is given, else as the JSON text of an empty object.
  | { id: number; op: 'post-raw'; cmd: string; argsBytes?: number[] }
  | { id: number; op: 'listen'; event: string }
  | { id: number; op: 'unlisten'; event: string }
  | { id: number; op: 'emit'; event: string; payload?: unknown }
  | { id: number; op: 'storage-set'; key: string; value: string }
  | { id: number; op: 'storage-get'; key: string }
  | { id: number; op: 'fetch'; url: string }
  | { id: number; op: 'websocket'; url: string }
  | { id: number; op: 'navigate'; url: string }
  | { id: number; op: 'location' }
  | { id: number; op: 'click-link'; href: string; target?: string; ctrlKey?: boolean };

const listeners = new Map<string, UnlistenFn>();
// Names of the listened events in the order they reached the page.
const received: string[] = [];
// Tells this load of the page apart from earlier ones when a test restarts the program.
const PAGE = `${Date.now()}-${Math.random().toString(36).slice(2)}`;

async function post(path: string, body: unknown): Promise<void> {
  await fetch(`${CONTROLLER}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

function websocketEcho(url: string): Promise<string> {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    socket.onopen = () => socket.send('ping');
    socket.onmessage = (message) => {
      socket.close();
      resolve(String(message.data));
    };
    socket.onerror = () => reject('websocket failed');
  });
}

function report(event: { event: string }): void {
  received.push(event.event);
  void post('/event', event);
}

async function perform(step: Step): Promise<unknown> {
  switch (step.op) {
    case 'invoke': {
      const args = { ...(step.args ?? {}) };
      if (step.channelArg) {
        args[step.channelArg] = new Channel((message) => void post('/channel', { step: step.id, message }));
      }
      const before = received.length;
      const value = await invoke(step.cmd, args);
      return step.watchEvents ? { value, eventsBeforeAnswer: received.slice(before) } : value;
    }
    case 'post-raw': {
      const handler = window.webkit?.messageHandlers?.hostra as
        | { postMessage(message: { cmd: string; args: unknown }): Promise<unknown> }
        | undefined;
      if (!handler) throw 'The native bridge is not available';
      const args = step.argsBytes ? new Uint8Array(step.argsBytes) : JSON.stringify({});
      const reply = JSON.parse(String(await handler.postMessage({ cmd: step.cmd, args }))) as InvokeReply;
      if (!reply.ok) throw reply.error;
      return reply.value;
    }
    case 'listen':
      listeners.set(step.event, await listen(step.event, report));
      return null;
    case 'unlisten':
      await listeners.get(step.event)?.();
      listeners.delete(step.event);
      return null;
    case 'emit':
      return emit(step.event, step.payload);
    case 'storage-set':
      localStorage.setItem(step.key, step.value);
      return null;
    case 'storage-get':
      return localStorage.getItem(step.key);
    case 'fetch': {
      const response = await fetch(step.url);
      return { status: response.status, body: await response.text() };
    }
    case 'websocket':
      return websocketEcho(step.url);
    case 'navigate':
      window.location.href = step.url;
      return null;
    case 'location':
      return window.location.href;
    case 'click-link': {
      const link = document.createElement('a');
      link.href = step.href;
      if (step.target) link.target = step.target;
      link.textContent = 'link';
      document.body.append(link);
      const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ctrlKey: step.ctrlKey });
      link.dispatchEvent(event);
      link.remove();
      return window.location.href;
    }
  }
}

// Events that arrive on their own shortly after start-up are listened to at once, so a
// test never misses them for want of a step.
const EARLY_EVENTS = ['deep-link-received', 'single-instance'];

async function loop(): Promise<void> {
  CONTROLLER = await controllerAddress();
  for (const event of EARLY_EVENTS) {
    listeners.set(event, await listen(event, report));
  }
  await post('/hello', { page: PAGE, location: window.location.href, title: document.title });
  for (;;) {
    let step: Step | null = null;
    try {
      const response = await fetch(`${CONTROLLER}/next?page=${PAGE}`);
      if (response.status === 200) step = (await response.json()) as Step;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 200));
      continue;
    }
    if (!step) continue;
    try {
      await post('/result', { id: step.id, ok: true, value: (await perform(step)) ?? null });
    } catch (error) {
      await post('/result', { id: step.id, ok: false, error: error instanceof Error ? `Error: ${error.message}` : error });
    }
  }
}

void loop();
