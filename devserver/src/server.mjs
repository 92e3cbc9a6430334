// The stand-in institution server: the request table of auth-routes and scanning-routes, the
// control requests tests use (/__control/...), fault injection, and CORS for the storage addresses.
import http from 'node:http';
import { randomBytes } from 'node:crypto';
import { addAuthRoutes, confirmPairing } from './auth-routes.mjs';
import { addScanningRoutes } from './scanning-routes.mjs';
import { addUploadRoutes, applyStorageCors } from './upload-routes.mjs';
import { Faults, withFault } from './faults.mjs';
import { createState } from './state.mjs';
import { HttpError, Router, fail, ok, parseJson, readBody, sendJson } from './http.mjs';

function buildRouter(app) {
  const router = new Router();
  addAuthRoutes(router, app.state);
  addScanningRoutes(router, app.state);
  addUploadRoutes(router, app.state, { secret: app.secret });
  return router;
}

function addControlRoutes(router, app) {
  router.add('GET', '/__control/state', ({ res }) => {
    const s = app.state;
    ok(res, {
      settings: s.settings,
      seedDir: s.seedDir,
      sessions: s.sessions.size,
      lockedSessions: [...s.sessions.values()].filter((x) => x.locked).length,
      pairings: [...s.pairings.values()].map(({ code, status }) => ({ code, status })),
      windows: s.windows.length,
      sheets: s.sheets.length,
      faults: app.faults.list,
    });
  });
  router.add('POST', '/__control/reset', ({ res }) => {
    app.reset();
    ok(res, null);
  });
  router.add('POST', '/__control/settings', ({ res, body }) => {
    Object.assign(app.state.settings, body);
    ok(res, app.state.settings);
  });
  router.add('POST', '/__control/faults', ({ res, body }) => {
    app.faults.add(body);
    ok(res, app.faults.list);
  });
  router.add('POST', '/__control/faults/random', ({ res, body }) => {
    app.faults.setRandom(body);
    ok(res, null);
  });
  router.add('GET', '/__control/faults/injected', ({ res }) => ok(res, app.faults.injected));
  router.add('DELETE', '/__control/faults', ({ res }) => {
    app.faults.clear();
    ok(res, null);
  });
  // Confirms a pairing code as if the user had entered it on the web app (the newest pending
  // code when none is named).
  router.add('POST', '/__control/pairing/confirm', ({ res, body }) => {
    const pending = [...app.state.pairings.values()].filter((p) => p.status === 'pending');
    const code = body.code ?? pending.at(-1)?.code;
    confirmPairing(app.state, code, body.username ?? 'demo');
    ok(res, { code });
  });
  router.add('POST', '/__control/pairing/expire', ({ res }) => {
    for (const p of app.state.pairings.values()) if (p.status === 'pending') p.status = 'expired';
    ok(res, null);
  });
}

export function createApp({ seedDir, log = () => {} } = {}) {
  const app = {
    secret: randomBytes(16).toString('hex'),
    faults: new Faults(),
    state: createState({ seedDir }),
    reset() {
      app.state = createState({ seedDir });
      app.faults.clear();
      app.router = buildRouter(app);
      addControlRoutes(app.router, app);
    },
  };
  app.router = buildRouter(app);
  addControlRoutes(app.router, app);

  app.handle = async (req, res) => {
    const url = new URL(req.url, 'http://stand-in');
    const path = url.pathname;
    if (applyStorageCors(req, res, path)) return;
    log(`${req.method} ${path}`);
    try {
      const fault = path.startsWith('/__control/') ? null : app.faults.take(req.method, path);
      const { handler, params, pathMatched, stream } = app.router.match(req.method, path);
      await withFault(fault, req, res, async (out) => {
        if (!handler) return fail(out, pathMatched ? 405 : 404, pathMatched ? 'Method not allowed' : 'Not found');
        // Streamed routes (storage PUTs) read the body themselves.
        const raw = stream ? null : await readBody(req);
        const body = stream ? null : parseJson(raw);
        await handler({ req, res: out, params, query: url.searchParams, body, raw });
      }, fail);
    } catch (error) {
      if (res.headersSent) return res.end();
      if (error instanceof HttpError) return fail(res, error.status, error.error);
      log(`error: ${error.stack}`);
      sendJson(res, 500, { error: 'Internal server error' });
    }
  };
  return app;
}

// Listens on the loopback addresses only (IPv4 and, when present, IPv6, so that "localhost"
// reaches it either way). Resolves to {app, port, close()}.
export async function listen({ port = 8787, seedDir, log } = {}) {
  const app = createApp({ seedDir, log });
  const servers = [];
  const open = (host, p) =>
    new Promise((resolve, reject) => {
      const server = http.createServer((req, res) => app.handle(req, res));
      server.once('error', reject);
      server.listen(p, host, () => resolve(server));
    });
  const v4 = await open('127.0.0.1', port);
  servers.push(v4);
  const actualPort = v4.address().port;
  try {
    servers.push(await open('::1', actualPort));
  } catch {
    // No IPv6 loopback here: IPv4 alone serves.
  }
  return {
    app,
    port: actualPort,
    close: () => Promise.all(servers.map((s) => new Promise((r) => { s.closeAllConnections?.(); s.close(r); }))),
  };
}
