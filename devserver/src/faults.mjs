// Fault injection: tests ask the stand-in to misbehave on chosen requests, a given number of times,
// or at random on a share of the requests.
//
// A fault: {method?: "POST", path: "/v1/core/auth/verify_otp/" (exact, or a prefix ending in "*"),
//           times?: 1, skip?: 0 (matching requests let through first), and what happens:
//   status?: 500, error?: text | object | list  answer this status with {error} (the request is not done)
//   delayMs?: 0                                    wait first (then the fault's status, or the real answer)
//   stall?: true                                   never answer and stop reading the body
//   drop?: true                                    close the connection without an answer (work not done)
//   dropAfterBytes?: N                             read N bytes of the body, then close the connection
//   lostAnswer?: true                              do the work, then close the connection instead of answering}
//
// Random faults: {rate: 0.2, seed?: 1, paths?: [...patterns], kinds?: [...faults without path]}; each
// request whose path matches gets, with probability `rate`, one of `kinds` picked at random.

const pathMatches = (pattern, path) =>
  pattern.endsWith('*') ? path.startsWith(pattern.slice(0, -1)) : pattern === path;

// A small seeded generator (mulberry32), so a failing random run can be repeated.
function generator(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const DEFAULT_RANDOM_KINDS = [
  { status: 500 },
  { drop: true },
  { lostAnswer: true },
  { delayMs: 1500 },
];

export class Faults {
  constructor() {
    this.list = [];
    this.random = null;
    this.injected = []; // what was injected, for tests: {method, path, fault}
  }

  add(fault) {
    if (typeof fault?.path !== 'string' || fault.path === '') throw new Error('a fault needs a path');
    this.list.push({ times: 1, delayMs: 0, stall: false, ...fault });
  }

  setRandom({ rate, seed = 1, paths = ['*'], kinds = DEFAULT_RANDOM_KINDS } = {}) {
    if (!(rate >= 0 && rate <= 1)) throw new Error('rate must be from 0 to 1');
    this.random = { rate, paths, kinds, next: generator(seed) };
  }

  clear() {
    this.list = [];
    this.random = null;
    this.injected = [];
  }

  // Takes the first fault that matches the request (using up one of its times), else maybe a random
  // one, else null.
  take(method, path) {
    const index = this.list.findIndex(
      (f) => (!f.method || f.method.toUpperCase() === method) && pathMatches(f.path, path),
    );
    let fault = null;
    if (index >= 0 && this.list[index].skip > 0) {
      this.list[index].skip -= 1;
    } else if (index >= 0) {
      fault = this.list[index];
      if (fault.times !== Infinity && --fault.times <= 0) this.list.splice(index, 1);
    } else if (this.random && method !== 'OPTIONS' && this.random.paths.some((p) => pathMatches(p, path))) {
      const { next, rate, kinds } = this.random;
      if (next() < rate) fault = kinds[Math.floor(next() * kinds.length)];
    }
    if (fault) this.injected.push({ method, path, fault });
    return fault;
  }
}

// A response that goes nowhere: the handler does its work, and the client never hears of it.
function lostResponse() {
  return {
    headersSent: false,
    setHeader() {},
    getHeader() {},
    writeHead() {
      return this;
    },
    write() {
      return true;
    },
    end() {
      this.headersSent = true;
      return this;
    },
  };
}

// Applies a fault around `run(res)` (the real handling). Resolves when the request is settled.
export async function withFault(fault, req, res, run, answerFault) {
  if (!fault) return run(res);
  const socket = req.socket; // kept: a request read to its end or broken off lets go of it
  if (fault.delayMs) await new Promise((r) => setTimeout(r, fault.delayMs));
  if (fault.stall) {
    req.pause(); // the body waits in the socket: the client sees its upload stop moving
    return;
  }
  if (fault.drop) {
    socket.destroy();
    return;
  }
  if (fault.dropAfterBytes !== undefined) {
    let seen = 0;
    for await (const chunk of req) {
      seen += chunk.length;
      if (seen >= fault.dropAfterBytes) break;
    }
    socket.destroy();
    return;
  }
  if (fault.status) return answerFault(res, fault.status, fault.error ?? `Injected fault ${fault.status}`);
  if (fault.lostAnswer) {
    await run(lostResponse());
    socket.destroy();
    return;
  }
  return run(res);
}
