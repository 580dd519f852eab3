#!/usr/bin/env node
import { parseArgs } from 'node:util';
import { DEFAULTS, resolveConfig, startServer } from './src/start-server.js';

const USAGE = `Usage: node server.js [options]

  --port N                  port to listen on (default 8787; 0 picks a free one)
  --host ADDRESS            address to listen on (default ${DEFAULTS.host})
  --origin ORIGIN           an origin allowed to call the API; repeat for more
                            (default: ${DEFAULTS.allowedOrigins.join(', ')})
  --control                 serve the test-control API under /__control (tests only)
  --access-token-ttl S      access token lifetime in seconds (default ${DEFAULTS.accessTokenTtlSeconds})
  --refresh-token-ttl S     refresh token lifetime in seconds (default ${DEFAULTS.refreshTokenTtlSeconds})
  --transcript TEXT         text the default speech script recognises (default "${DEFAULTS.transcriptText}")
  --transcript-after-ms MS  audio needed before its final transcript (default ${DEFAULTS.transcriptAfterAudioMs})
  --keep-audio              keep the received audio of each speech session
  --verbose                 print a line for every request and speech event
  --help                    show this text
`;

/**
 * @param {string} text
 * @param {string} flag
 */
function numberArg(text, flag) {
  const value = Number(text);
  if (text.trim() === '' || !Number.isFinite(value)) throw new TypeError(`${flag} needs a number, not "${text}"`);
  return value;
}

function parseCommandLine() {
  const { values } = parseArgs({
    options: {
      port: { type: 'string', default: '8787' },
      host: { type: 'string', default: DEFAULTS.host },
      origin: { type: 'string', multiple: true },
      control: { type: 'boolean', default: false },
      'access-token-ttl': { type: 'string' },
      'refresh-token-ttl': { type: 'string' },
      transcript: { type: 'string' },
      'transcript-after-ms': { type: 'string' },
      'keep-audio': { type: 'boolean', default: false },
      verbose: { type: 'boolean', default: false },
      help: { type: 'boolean', default: false },
    },
    strict: true,
  });
  if (values.help) return null;

  /** @type {import('./src/start-server.js').StartOptions} */
  const options = {
    port: numberArg(values.port, '--port'),
    host: values.host,
    control: values.control,
    keepAudio: values['keep-audio'],
  };
  if (values.origin) options.allowedOrigins = values.origin;
  if (values['access-token-ttl'] !== undefined) options.accessTokenTtlSeconds = numberArg(values['access-token-ttl'], '--access-token-ttl');
  if (values['refresh-token-ttl'] !== undefined) options.refreshTokenTtlSeconds = numberArg(values['refresh-token-ttl'], '--refresh-token-ttl');
  if (values.transcript !== undefined) options.transcriptText = values.transcript;
  if (values['transcript-after-ms'] !== undefined) options.transcriptAfterAudioMs = numberArg(values['transcript-after-ms'], '--transcript-after-ms');
  if (values.verbose) options.log = (line) => console.log(`[stand-in] ${line}`);
  return options;
}

async function main() {
  let options;
  try {
    options = parseCommandLine();
    if (options !== null) resolveConfig(options);
  } catch (error) {
    console.error(`${error instanceof Error ? error.message : error}\n\n${USAGE}`);
    process.exit(2);
  }
  if (options === null) {
    console.log(USAGE);
    return;
  }

  let server;
  try {
    server = await startServer(options);
  } catch (error) {
    console.error(`stand-in backend could not start: ${error instanceof Error ? error.message : error}`);
    process.exit(1);
  }
  console.log(`stand-in backend listening on ${server.url}`);

  const shutDown = () => {
    server.close().then(() => process.exit(0));
  };
  process.once('SIGINT', shutDown);
  process.once('SIGTERM', shutDown);
}

main();
