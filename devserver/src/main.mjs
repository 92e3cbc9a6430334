// Runs the stand-in institution server.
//   node devserver/src/main.mjs [--port N] [--seed-dir DIR] [--quiet]
// --seed-dir names a sheet synthesizer output folder (template.json, blank.png); without it the
// small sheet format bundled in devserver/seed/ is used.
import { listen } from './server.mjs';

function parseArgs(argv) {
  const args = { port: 8787, seedDir: process.env.LUMORA_SEED_DIR || undefined, quiet: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--port') args.port = Number(argv[++i]);
    else if (a === '--seed-dir') args.seedDir = argv[++i];
    else if (a === '--quiet') args.quiet = true;
    else if (a === '--help') {
      console.log('usage: main.mjs [--port N] [--seed-dir DIR] [--quiet]');
      process.exit(0);
    } else {
      console.error(`unknown argument: ${a}`);
      process.exit(2);
    }
  }
  if (!Number.isInteger(args.port) || args.port < 0 || args.port > 65535) {
    console.error('--port needs a number from 0 to 65535');
    process.exit(2);
  }
  return args;
}

const args = parseArgs(process.argv.slice(2));
const log = args.quiet ? () => {} : (line) => console.log(`devserver: ${line}`);
const { port, app } = await listen({ port: args.port, seedDir: args.seedDir, log });
console.log(`devserver: listening on http://localhost:${port} (seed: ${app.state.seedDir})`);
const stop = () => process.exit(0);
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
