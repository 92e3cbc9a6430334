// Fault injection: tests ask the stand-in to answer chosen requests with an error status, after a
// delay, or not at all (a stalled request), a given number of times.
//
// A fault: {method?: "POST", path: "/v1/core/auth/verify_otp/" (exact, or a prefix ending in "*"),
//           status?: 500, error?: "text", delayMs?: 0, stall?: false, times?: 1}

export class Faults {
  constructor() {
    this.list = [];
  }

  add(fault) {
    if (typeof fault?.path !== 'string' || fault.path === '') throw new Error('a fault needs a path');
    this.list.push({ times: 1, delayMs: 0, stall: false, ...fault });
  }

  clear() {
    this.list = [];
  }

  // Takes the first fault that matches the request (using up one of its times), or null.
  take(method, path) {
    const index = this.list.findIndex(
      (f) =>
        (!f.method || f.method.toUpperCase() === method) &&
        (f.path.endsWith('*') ? path.startsWith(f.path.slice(0, -1)) : f.path === path),
    );
    if (index < 0) return null;
    const fault = this.list[index];
    if (fault.times !== Infinity && --fault.times <= 0) this.list.splice(index, 1);
    return fault;
  }
}
