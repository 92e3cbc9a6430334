// The one-time-code session of the e-mail and WhatsApp forms: it starts when the server answers a
// code session uuid, ends after three failed attempts or 300000 ms, or when the code is accepted.

export const CODE_SESSION_LIFE_MS = 300000;
export const MAX_FAILED_ATTEMPTS = 3;

export const TOO_MANY_ATTEMPTS = 'Too many failed OTP attempts. Please try again.';
export const SESSION_EXPIRED = 'OTP session expired. Please try again.';

export type DropReason = 'attempts' | 'expired';

export class CodeSession {
  uuid: string | null = null;
  failedAttempts = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly onDrop: (reason: DropReason) => void) {}

  get active() {
    return this.uuid !== null;
  }

  start(uuid: string) {
    this.clearTimer();
    this.uuid = uuid;
    this.failedAttempts = 0;
    this.timer = setTimeout(() => this.drop('expired'), CODE_SESSION_LIFE_MS);
  }

  // A refused code: "retry" while attempts remain, else the session is dropped.
  failed(): 'retry' | 'dropped' {
    if (!this.active) return 'dropped';
    this.failedAttempts += 1;
    if (this.failedAttempts >= MAX_FAILED_ATTEMPTS) {
      this.drop('attempts');
      return 'dropped';
    }
    return 'retry';
  }

  succeeded() {
    this.clearTimer();
    this.uuid = null;
    this.failedAttempts = 0;
  }

  dispose() {
    this.clearTimer();
  }

  private drop(reason: DropReason) {
    this.clearTimer();
    this.uuid = null;
    this.failedAttempts = 0;
    this.onDrop(reason);
  }

  private clearTimer() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

export const dropNotice = (reason: DropReason) => (reason === 'attempts' ? TOO_MANY_ATTEMPTS : SESSION_EXPIRED);
