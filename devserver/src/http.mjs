// Small HTTP plumbing for the stand-in: a route table with {param} segments, JSON answers in the
// server's envelope ({data}, {message}, {error}), body reading and the session cookie.

export class Router {
  constructor() {
    this.routes = [];
  }

  // pattern: "/v1/core/auth/qr/{uuid}/"; handler(ctx) returns nothing (it writes the answer).
  // options.stream: the handler reads the request body itself.
  add(method, pattern, handler, options = {}) {
    const names = [];
    const source = pattern.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace(/\\?\{(\w+)\\?\}/g, (_, name) => {
      names.push(name);
      return '([^/]+)';
    });
    this.routes.push({ method, regex: new RegExp(`^${source}$`), names, handler, stream: Boolean(options.stream) });
    return this;
  }

  match(method, path) {
    let pathMatched = false;
    for (const route of this.routes) {
      const m = route.regex.exec(path);
      if (!m) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      const params = Object.fromEntries(route.names.map((n, i) => [n, decodeURIComponent(m[i + 1])]));
      return { handler: route.handler, params, stream: route.stream };
    }
    return { handler: null, pathMatched };
  }
}

export function sendJson(res, status, body, headers = {}) {
  const text = JSON.stringify(body);
  res.writeHead(status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

export function sendBytes(res, status, bytes, contentType, headers = {}) {
  res.writeHead(status, { 'Content-Type': contentType, 'Content-Length': bytes.length, ...headers });
  res.end(bytes);
}

export const ok = (res, data, message) => sendJson(res, 200, message ? { data, message } : { data });
export const created = (res, data, message) => sendJson(res, 201, { data, message });
export const fail = (res, status, error) => sendJson(res, status, { error });

export async function readBody(req, limit = 64 * 1024 * 1024) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > limit) throw new Error('body too large');
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

// Parses a JSON body; an empty body is an empty object. Throws a readable error otherwise.
export function parseJson(bytes) {
  if (bytes.length === 0) return {};
  try {
    return JSON.parse(bytes.toString('utf8'));
  } catch {
    throw new HttpError(400, 'Malformed JSON body');
  }
}

// `error` is what the answer's {error} holds: a text, or an object or list of texts (field errors).
export class HttpError extends Error {
  constructor(status, error) {
    super(typeof error === 'string' ? error : JSON.stringify(error));
    this.status = status;
    this.error = error;
  }
}

export function cookieValue(req, name) {
  const header = req.headers.cookie ?? '';
  for (const part of header.split(';')) {
    const [k, ...rest] = part.trim().split('=');
    if (k === name) return rest.join('=');
  }
  return null;
}
