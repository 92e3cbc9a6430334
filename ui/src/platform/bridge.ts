// The page's half of the command bridge: ids for calls, the map of calls in flight, answers matched
// back to their caller, and event listeners. How a message travels is the link's business.
import { parseIncoming, type CallKind, type CallMessage, type HostErrorKind, type MarksFound } from './messages';

export type { HostErrorKind, MarksFound } from './messages';

export interface BridgeLink {
  // Sends the JSON text of one call. A link that learns the answer itself (browser mode) hands it to
  // deliver(); a send that fails outright rejects with the reason.
  send(callText: string, call: CallMessage): Promise<void>;
  // Starts delivering answers and events that arrive on their own (window mode, event stream).
  start(deliver: (message: unknown) => void): void;
  readonly mode: 'window' | 'browser' | 'memory';
}

// A refused call: the host's text as it gave it, and its kind when it has one (what callers test).
export class BridgeError extends Error {
  declare readonly kind?: HostErrorKind;
  declare readonly marks?: MarksFound;

  constructor(message: string, kind?: HostErrorKind, marks?: MarksFound) {
    super(message);
    this.name = 'BridgeError';
    if (kind) this.kind = kind;
    if (marks) this.marks = marks;
  }
}

// The kind of a failed call's error; undefined for an error of no kind or not from the host.
export const hostErrorKind = (error: unknown): HostErrorKind | undefined =>
  error instanceof BridgeError ? error.kind : undefined;

type Pending = { resolve: (value: unknown) => void; reject: (reason: BridgeError) => void };
type Listener = (payload: unknown) => void;

export class Bridge {
  private nextId = 1;
  private readonly pending = new Map<number, Pending>();
  private readonly listeners = new Map<string, Set<Listener>>();

  constructor(private readonly link: BridgeLink) {
    link.start((message) => this.deliver(message));
  }

  get mode() {
    return this.link.mode;
  }

  call<T>(kind: CallKind, name: string, args: Record<string, unknown> = {}): Promise<T> {
    const call: CallMessage = { id: this.nextId++, kind, name, args };
    let text: string;
    try {
      text = JSON.stringify(call);
    } catch (error) {
      return Promise.reject(new BridgeError(`arguments of ${name} are not JSON: ${String(error)}`));
    }
    return new Promise<T>((resolve, reject) => {
      this.pending.set(call.id, { resolve: resolve as (v: unknown) => void, reject });
      this.link.send(text, call).catch((error: unknown) => {
        if (this.pending.delete(call.id)) {
          reject(new BridgeError(error instanceof Error ? error.message : String(error)));
        }
      });
    });
  }

  listen(event: string, listener: Listener): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  get inFlight() {
    return this.pending.size;
  }

  // Answers settle their call; events go to their listeners; anything else is dropped.
  deliver(raw: unknown) {
    const message = parseIncoming(raw);
    if (!message) return;
    if ('event' in message) {
      for (const listener of [...(this.listeners.get(message.event) ?? [])]) listener(message.payload);
      return;
    }
    const waiting = this.pending.get(message.id);
    if (!waiting) return;
    this.pending.delete(message.id);
    if ('error' in message) waiting.reject(new BridgeError(message.error, message.errorKind, message.errorDetail));
    else waiting.resolve(message.ok);
  }
}
