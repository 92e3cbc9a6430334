// Sign-in with a pairing code: get a captcha answer, ask the server for a pairing, show its code
// and poll every 2500 ms until the web app confirms it (status 200 with the user) or the server
// says it expired (an error status).
import { ApiError } from '@/lib/api/client';
import { isUserData, type UserData } from '@/lib/auth-state';

export const PAIRING_POLL_MS = 2500;

export type PairingState =
  | { kind: 'creating' }
  | { kind: 'pending'; uuid: string; code: string }
  | { kind: 'confirmed'; user: UserData }
  | { kind: 'expired' }
  | { kind: 'unreachable' }; // the pairing request never reached the server

export interface PairingDeps {
  waitForCaptcha(): Promise<string | null>;
  resetCaptcha(): void;
  create(token: string): Promise<{ uuid: string; code: string } | null>;
  poll(uuid: string): Promise<{ status: number; data: unknown }>;
  onConfirmed(user: UserData): void;
}

export class PairingFlow {
  state: PairingState = { kind: 'creating' };
  private run = 0; // a newer run makes the older one's late answers harmless
  private timer: ReturnType<typeof setTimeout> | null = null;
  private listeners = new Set<(s: PairingState) => void>();

  constructor(private readonly deps: PairingDeps) {}

  subscribe(listener: (s: PairingState) => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  async start() {
    this.stop();
    const run = ++this.run;
    this.set({ kind: 'creating' });
    const token = await this.deps.waitForCaptcha();
    if (run !== this.run) return;
    if (!token) return this.set({ kind: 'expired' });
    let pairing: { uuid: string; code: string } | null = null;
    let unreachable = false;
    try {
      pairing = await this.deps.create(token);
      if (!pairing) console.error('[createPairing] backend rejected the request:', 'no pairing in the answer');
    } catch (error) {
      unreachable = !(error instanceof ApiError);
      if (unreachable) console.error('[createPairing] request never completed:', error);
      else console.error('[createPairing] backend rejected the request:', error);
    }
    this.deps.resetCaptcha();
    if (run !== this.run) return;
    if (!pairing) return this.set({ kind: unreachable ? 'unreachable' : 'expired' });
    this.set({ kind: 'pending', ...pairing });
    this.schedule(run, pairing.uuid);
  }

  stop() {
    this.run++;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  private schedule(run: number, uuid: string) {
    this.timer = setTimeout(() => void this.pollOnce(run, uuid), PAIRING_POLL_MS);
  }

  private async pollOnce(run: number, uuid: string) {
    let answer: { status: number; data: unknown } | null = null;
    let expired = false;
    try {
      answer = await this.deps.poll(uuid);
    } catch (error) {
      // An error status means the code expired; a failed connection just waits for the next poll.
      expired = error instanceof ApiError;
    }
    if (run !== this.run) return;
    if (expired) return this.set({ kind: 'expired' });
    const data = answer?.data as { username?: unknown } | null | undefined;
    if (answer?.status === 200 && isUserData(data)) {
      this.set({ kind: 'confirmed', user: data });
      this.deps.onConfirmed(data);
      return;
    }
    this.schedule(run, uuid);
  }

  private set(state: PairingState) {
    this.state = state;
    for (const l of [...this.listeners]) l(state);
  }
}
