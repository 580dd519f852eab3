// Starts the real stand-in backend (backend/server.js) on a free loopback port for a test,
// with its control API, and stops it afterwards.
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// A path, not a URL object: the test environment's URL class is the page's, not Node's.
const BACKEND_DIR = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'backend');
const SERVER = join(BACKEND_DIR, 'server.js');
const LISTENING = /^stand-in backend listening on (http:\/\/\S+)$/m;
const START_TIMEOUT_MS = 15_000;

export interface StandInBackend {
  url: string;
  /** Calls the control API; fails with the status and body on an error status. */
  control<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  stop(): Promise<void>;
}

export interface TokenPair {
  access_token: string;
  refresh_token: string;
}

export async function startStandInBackend(): Promise<StandInBackend> {
  if (!existsSync(join(BACKEND_DIR, 'node_modules'))) {
    throw new Error(`the stand-in backend's packages are missing: run "npm ci" in ${BACKEND_DIR}`);
  }
  const child = spawn(process.execPath, [SERVER, '--port', '0', '--host', '127.0.0.1', '--control'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const url = await listeningUrl(child);

  return {
    url,
    async control<T>(method: string, path: string, body?: unknown): Promise<T> {
      const response = await fetch(`${url}/__control${path}`, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await response.text();
      if (!response.ok) throw new Error(`control ${method} ${path} answered ${response.status}: ${text}`);
      return JSON.parse(text) as T;
    },
    stop: () => stopChild(child),
  };
}

function listeningUrl(child: ChildProcess): Promise<string> {
  return new Promise((resolve, reject) => {
    let output = '';
    let errors = '';
    const timer = setTimeout(() => fail(new Error(`the stand-in backend did not start in ${START_TIMEOUT_MS} ms: ${output}${errors}`)), START_TIMEOUT_MS);
    const fail = (error: Error) => {
      clearTimeout(timer);
      child.kill('SIGKILL');
      reject(error);
    };
    child.stdout?.setEncoding('utf8');
    child.stderr?.setEncoding('utf8');
    child.stderr?.on('data', (chunk: string) => {
      errors += chunk;
    });
    child.stdout?.on('data', (chunk: string) => {
      output += chunk;
      const match = LISTENING.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve(match[1]);
      }
    });
    child.once('exit', (code) => fail(new Error(`the stand-in backend exited with ${code}: ${errors}`)));
  });
}

function stopChild(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
  });
}
