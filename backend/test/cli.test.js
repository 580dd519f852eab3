import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

const SERVER = fileURLToPath(new URL('../server.js', import.meta.url));
const LISTENING = /^stand-in backend listening on (http:\/\/127\.0\.0\.1:(\d+))$/;

/**
 * Starts server.js and waits for its first line.
 * @param {import('node:test').TestContext} t
 * @param {string[]} args
 */
async function launch(t, args) {
  const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => child.kill('SIGKILL'));
  let output = '';
  child.stdout.setEncoding('utf8');
  const firstLine = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const newline = output.indexOf('\n');
      if (newline >= 0) resolve(output.slice(0, newline));
    });
    child.once('exit', (code) => reject(new Error(`server exited with ${code} before it was ready`)));
  });
  return { child, firstLine };
}

describe('command line', () => {
  test('prints one ready line with the address, serves the API and stops cleanly on SIGTERM', async (t) => {
    const { child, firstLine } = await launch(t, ['--port', '0', '--host', '127.0.0.1']);
    const match = LISTENING.exec(firstLine);
    assert.ok(match, `ready line: ${firstLine}`);
    const url = match[1];

    assert.equal((await fetch(`${url}/auth/me`)).status, 401);
    assert.equal((await fetch(`${url}/__control/record`)).status, 404, 'no control API without --control');

    child.kill('SIGTERM');
    const [code] = await once(child, 'exit');
    assert.equal(code, 0);
  });

  test('--control, --origin and the token lifetime reach the server', async (t) => {
    const { firstLine } = await launch(t, [
      '--port', '0', '--control', '--origin', 'http://127.0.0.1:5173', '--access-token-ttl', '90',
    ]);
    const url = /** @type {RegExpExecArray} */ (LISTENING.exec(firstLine))[1];

    const config = await (await fetch(`${url}/__control/config`)).json();
    assert.equal(config.accessTokenTtlSeconds, 90);
    const preflight = (/** @type {string} */ origin) =>
      fetch(`${url}/styles`, { method: 'OPTIONS', headers: { Origin: origin, 'Access-Control-Request-Method': 'GET' } });
    assert.equal((await preflight('http://127.0.0.1:5173')).status, 204);
    assert.equal((await preflight('hostra://localhost')).status, 403);
  });

  test('bad arguments end with status 2 and the usage text', async (t) => {
    for (const args of [['--port', 'eighty'], ['--no-such-flag'], ['--port', '70000']]) {
      const child = spawn(process.execPath, [SERVER, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
      t.after(() => child.kill('SIGKILL'));
      let stderr = '';
      child.stderr.setEncoding('utf8');
      child.stderr.on('data', (chunk) => {
        stderr += chunk;
      });
      const [code] = await once(child, 'exit');
      assert.equal(code, 2, args.join(' '));
      assert.match(stderr, /Usage: node server\.js/, args.join(' '));
    }
  });
});
