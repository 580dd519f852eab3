// The test harness page: embedded instead of the product page in the test executable
// only. It takes steps from the test's controller on loopback, carries them out through
// the same bridge module the product page uses, and reports every answer, event and
// channel message back.
import { Channel, emit, invoke, listen, type UnlistenFn } from '../src/bridge/bridge';
import { onAudioData } from '../src/bridge/platform';
import { registerHotkey, setHotkeyHandler, unregisterHotkey } from '../src/hotkey/hotkey';
import { logger } from '../src/platform/logger';
import { AuthService } from '../src/session/authService';
import { type AppSettings, loadSettings, primeSettings, saveSettings } from '../src/settings/settingsStore';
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
  | { id: number; op: 'click-link'; href: string; target?: string; ctrlKey?: boolean }
  | { id: number; op: 'log'; level: 'log' | 'error' | 'warn' | 'info' | 'debug'; message: string; values?: unknown[]; errorMessage?: string }
  | { id: number; op: 'console'; level: 'log' | 'error' | 'warn' | 'info' | 'debug'; values: unknown[] }
  | { id: number; op: 'settings-save'; patch: Partial<AppSettings> }
  | { id: number; op: 'settings-load' }
  | { id: number; op: 'hotkey-register'; hotkey: string }
  | { id: number; op: 'hotkey-unregister' }
  | { id: number; op: 'hotkey-calls' }
  | { id: number; op: 'auth'; backendUrl: string; method: 'completeLogin' | 'validateSession' | 'fetchStyles'; args?: string[] }
  | { id: number; op: 'handler-in-page-world' }
  | { id: number; op: 'call-from-frame' };

const listeners = new Map<string, UnlistenFn>();
// Calls of the page's hotkey handler, each also reported to the controller.
let hotkeyCalls = 0;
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

// A frame of the page's own origin runs a script that posts a call to the top document.
function callFromFrame(): Promise<string> {
  const frame = document.createElement('iframe');
  document.body.append(frame);
  const inner = frame.contentDocument;
  if (!inner) return Promise.reject('the frame has no document');
  return new Promise((resolve, reject) => {
    const script = inner.createElement('script');
    script.src = new URL('/frame-probe.js', window.location.href).href;
    script.onload = () => resolve('posted');
    script.onerror = () => reject('the probe script did not load');
    inner.head.append(script);
  });
}

function report(event: { event: string; payload?: unknown }): void {
  received.push(event.event);
  // Each report is a request of its own and may overtake the one before it: the number
  // (within this load of the page) keeps the order in which the page got the events.
  void post('/event', { ...event, order: received.length, pageLoad: performance.timeOrigin });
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
      const ipc = window.__HOSTRA_IPC__ as
        | { invoke(message: { cmd: string; args: unknown }): Promise<unknown> }
        | undefined;
      if (!ipc) throw 'The native bridge is not available';
      const args = step.argsBytes ? new Uint8Array(step.argsBytes) : JSON.stringify({});
      const reply = JSON.parse(String(await ipc.invoke({ cmd: step.cmd, args }))) as InvokeReply;
      if (!reply.ok) throw reply.error;
      return reply.value;
    }
    case 'listen':
      // The microphone's audio is reported as the product page reads it: as its bytes.
      listeners.set(
        step.event,
        step.event === 'audio-data'
          ? await onAudioData((bytes) => report({ event: 'audio-data', payload: Array.from(bytes) }))
          : await listen(step.event, report),
      );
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
    case 'handler-in-page-world': {
      const page = window as unknown as { webkit?: { messageHandlers?: Record<string, unknown> } };
      return page.webkit?.messageHandlers?.hostra !== undefined;
    }
    case 'call-from-frame':
      return callFromFrame();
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
    case 'log': {
      // Through the page's own logger, with an error object when asked for one.
      const values = [...(step.values ?? [])];
      if (step.errorMessage !== undefined) values.push(new TypeError(step.errorMessage));
      logger[step.level](step.message, ...values);
      return null;
    }
    case 'console':
      console[step.level](...step.values);
      return null;
    // The page's own services, as the product page uses them.
    case 'settings-save':
      return saveSettings({ ...loadSettings(), ...step.patch });
    case 'settings-load':
      return loadSettings();
    case 'hotkey-register':
      setHotkeyHandler(() => {
        hotkeyCalls += 1;
        void post('/event', { event: 'hotkey-handler', payload: hotkeyCalls });
      });
      return registerHotkey(step.hotkey);
    case 'hotkey-unregister':
      return unregisterHotkey();
    case 'hotkey-calls':
      return hotkeyCalls;
    case 'auth': {
      const service = new AuthService(step.backendUrl);
      const [first = '', second = ''] = step.args ?? [];
      if (step.method === 'completeLogin') return service.completeLogin(first, second);
      return service[step.method]();
    }
  }
}

// Events that arrive on their own shortly after start-up are listened to at once, so a
// test never misses them for want of a step.
const EARLY_EVENTS = ['deep-link-received', 'single-instance'];

async function loop(): Promise<void> {
  CONTROLLER = await controllerAddress();
  // As the product page does before its first render.
  await primeSettings();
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
