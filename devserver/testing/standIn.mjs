// The stand-in on a free port for a test file: reset and signed in as the demo operator before
// every test. `call` sends JSON with the session cookie and answers the status, the JSON (when the
// answer is JSON), the raw bytes and their type, and any cookie set.
import { after, before, beforeEach } from 'node:test';
import { listen } from '../src/server.mjs';

export function signedInStandIn() {
  const stand = {
    server: null,
    base: '',
    cookie: null,
    async call(method, path, body, headers = {}) {
      const res = await fetch(stand.base + path, {
        method,
        headers: { 'Content-Type': 'application/json', ...(stand.cookie ? { Cookie: stand.cookie } : {}), ...headers },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const type = res.headers.get('content-type') ?? '';
      const bytes = Buffer.from(await res.arrayBuffer());
      const json = type.includes('json') && bytes.length ? JSON.parse(bytes.toString()) : null;
      return { status: res.status, json, bytes, type, setCookie: res.headers.get('set-cookie') };
    },
    // Signs in again (a fresh session); answers the session cookie.
    async signIn() {
      stand.cookie = null;
      const sent = await stand.call('POST', '/v1/core/auth/email_login/', { email: 'demo@lumora.test', token: 't' });
      const verified = await stand.call('POST', '/v1/core/auth/verify_otp/', { uuid: sent.json.data.uuid, otp_code: '123456', token: 't' });
      stand.cookie = verified.setCookie.split(';')[0];
      return stand.cookie;
    },
    signOut() {
      stand.cookie = null;
    },
  };
  before(async () => {
    stand.server = await listen({ port: 0 });
    stand.base = `http://127.0.0.1:${stand.server.port}`;
  });
  after(() => stand.server.close());
  beforeEach(async () => {
    stand.server.app.reset();
    await stand.signIn();
  });
  return stand;
}
