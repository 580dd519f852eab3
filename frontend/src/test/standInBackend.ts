/// <reference types="node" />
// The stand-in backend for tests of the page's network behaviour: started by the test on
// a free loopback port, steered and read through its control API, stopped at the end.
import { type ChildProcess, spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';

const SERVER = resolve(__dirname, '../../../backend/server.js');

export interface RecordedRequest {
  method: string;
  path: string;
  contentType: string | null;
  bearer: { state: string; fingerprint?: string };
  body: unknown;
  status?: number;
  fault?: boolean;
  dropped?: boolean;
}

export interface TokenPair {
  access_token: string;
  refresh_token: string;
}

export interface Fault {
  method?: string;
  path: string;
  status?: number;
  body?: unknown;
  rawBody?: string;
  drop?: boolean;
  delayMs?: number;
  skip?: number;
  times?: number;
}

export class StandInBackend {
  private constructor(
    private readonly process: ChildProcess,
    readonly url: string,
  ) {}

  static start(): Promise<StandInBackend> {
    const child = spawn(process.execPath, [SERVER, '--port', '0', '--control'], { stdio: ['ignore', 'pipe', 'inherit'] });
    return new Promise((resolvePromise, reject) => {
      const lines = createInterface({ input: child.stdout! });
      child.once('exit', (code) => reject(new Error(`the stand-in backend ended (${code}) before it listened`)));
      lines.once('line', (line) => {
        const match = /listening on (http:\/\/\S+)/.exec(line);
        if (!match) {
          child.kill();
          reject(new Error(`the stand-in backend did not start: ${line}`));
          return;
        }
        resolvePromise(new StandInBackend(child, match[1]));
      });
    });
  }

  async control<T = unknown>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(`${this.url}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = (await response.json()) as T;
    if (!response.ok) throw new Error(`control ${method} ${path} answered ${response.status}: ${JSON.stringify(reply)}`);
    return reply;
  }

  issueTokens(lifetimes?: { accessTokenTtlSeconds?: number; refreshTokenTtlSeconds?: number }): Promise<TokenPair> {
    return this.control('POST', '/tokens', lifetimes);
  }

  fault(fault: Fault): Promise<unknown> {
    return this.control('POST', '/faults', fault);
  }

  async requests(): Promise<RecordedRequest[]> {
    return (await this.control<{ requests: RecordedRequest[] }>('GET', '/record')).requests;
  }

  reset(): Promise<unknown> {
    return this.control('POST', '/reset');
  }

  stop(): Promise<void> {
    return new Promise((resolvePromise) => {
      if (this.process.exitCode !== null) {
        resolvePromise();
        return;
      }
      this.process.once('exit', () => resolvePromise());
      this.process.kill('SIGTERM');
    });
  }
}
