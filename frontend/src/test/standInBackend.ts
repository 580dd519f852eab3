/// <reference types="node" />
// The stand-in backend for tests of the page's network behaviour: started by the test on
// a free loopback port, steered and read through its control API, stopped at the end.
import { type ChildProcess, spawn } from 'node:child_process';
import { resolve } from 'node:path';
import { createInterface } from 'node:readline';

const SERVER = resolve(__dirname, '../../../backend/server.js');
// Node loads the server and its packages before it listens: seconds on a machine busy on
// every core. Each test file starts one backend and shares it between its tests.
const START_DEADLINE_MS = 45_000;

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
      const fail = (error: Error) => {
        clearTimeout(deadline);
        child.kill();
        reject(error);
      };
      // Below the test run's hook limit, so that a backend that never listens says so.
      const deadline = setTimeout(
        () => fail(new Error(`the stand-in backend did not listen within ${START_DEADLINE_MS / 1000} s`)),
        START_DEADLINE_MS,
      );
      child.once('exit', (code) => fail(new Error(`the stand-in backend ended (${code}) before it listened`)));
      lines.once('line', (line) => {
        const match = /listening on (http:\/\/\S+)/.exec(line);
        if (!match) {
          fail(new Error(`the stand-in backend did not start: ${line}`));
          return;
        }
        clearTimeout(deadline);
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
