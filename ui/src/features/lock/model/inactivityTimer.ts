// Locks an unattended station: after the idle time without counted activity the timer fires
// once; the last 30 seconds show a countdown warning. Plain TypeScript with the clock injected.
export interface TimerClock {
  now(): number;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const realClock: TimerClock = {
  now: () => Date.now(),
  setInterval: (fn, ms) => window.setInterval(fn, ms),
  clearInterval: (h) => window.clearInterval(h as number),
};

export const IDLE_MS = 600_000;
// Checks of the deadline: every 250 ms from shortly before the warning (its countdown shows
// seconds), every 5 s until then. Each check reads the wall clock, so after the machine slept or
// the clock jumped the station still locks within 5 s; a single timer planned for the warning's
// moment would wait on the timer's own clock, which does not move while the machine sleeps.
export const CHECK_EVERY_MS = 250;
export const FAR_CHECK_EVERY_MS = 5000;
export const ACTIVITY_EVERY_MS = 1000;

export interface InactivitySnapshot {
  armed: boolean;
  warning: boolean;
  secondsLeft: number | null;
}

const DISARMED: InactivitySnapshot = { armed: false, warning: false, secondsLeft: null };

export class InactivityTimer {
  private readonly warnMs: number;
  private deadline = 0;
  private lastCounted = -Infinity;
  private handle: unknown = null;
  private period = 0;
  // Ticks of an older interval (one that could not be cleared) are ignored.
  private generation = 0;
  private snapshot: InactivitySnapshot = DISARMED;
  private listeners = new Set<() => void>();

  constructor(
    private readonly clock: TimerClock,
    private readonly onLock: () => void,
    private readonly idleMs = IDLE_MS,
  ) {
    this.warnMs = Math.min(30_000, idleMs / 2);
  }

  // Starts afresh: the deadline is a whole idle time from now.
  arm() {
    this.stopTicking();
    const now = this.clock.now();
    this.deadline = now + this.idleMs;
    this.lastCounted = now;
    this.checkEvery(this.periodFor(this.idleMs));
    this.publish({ armed: true, warning: false, secondsLeft: null });
  }

  private periodFor(left: number) {
    return left <= this.warnMs + FAR_CHECK_EVERY_MS ? CHECK_EVERY_MS : FAR_CHECK_EVERY_MS;
  }

  private checkEvery(ms: number) {
    this.stopTicking();
    this.period = ms;
    const generation = ++this.generation;
    this.handle = this.clock.setInterval(() => {
      if (generation === this.generation && this.snapshot.armed) this.tick();
    }, ms);
  }

  disarm() {
    this.generation++;
    this.stopTicking();
    this.publish(DISARMED);
  }

  // Pointer, key or wheel activity. Counted at most once a second, unless the warning shows.
  activity() {
    if (!this.snapshot.armed) return;
    const now = this.clock.now();
    if (!this.snapshot.warning && now - this.lastCounted < ACTIVITY_EVERY_MS) return;
    this.lastCounted = now;
    this.deadline = now + this.idleMs;
    if (this.snapshot.warning) this.publish({ armed: true, warning: false, secondsLeft: null });
  }

  getSnapshot = () => this.snapshot;

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private tick() {
    const left = this.deadline - this.clock.now();
    if (left <= 0) {
      this.disarm();
      this.onLock();
      return;
    }
    if (left <= this.warnMs) {
      const secondsLeft = Math.ceil(left / 1000);
      if (!this.snapshot.warning || this.snapshot.secondsLeft !== secondsLeft) this.publish({ armed: true, warning: true, secondsLeft });
    }
    const period = this.periodFor(left);
    if (period !== this.period) this.checkEvery(period);
  }

  private stopTicking() {
    if (this.handle !== null) this.clock.clearInterval(this.handle);
    this.handle = null;
  }

  private publish(next: InactivitySnapshot) {
    this.snapshot = next;
    for (const l of [...this.listeners]) l();
  }
}
