// Watching and polling the two folders: the host's folder watcher ("scan-folders-changed") where it
// runs, and a tick every TICK_MS that counts the watch folder and lists the output folder for each
// side without a live watcher (and for both every FULL_REFRESH_EVERY_TICKS ticks).
import type { TimerHandle } from '../deps';
import type { EngineCore } from './core';

export const TICK_MS = 2000;
export const FULL_REFRESH_EVERY_TICKS = 15;

export class FolderWatching {
  private token = 0; // raised by every stop: a tick or answer of an earlier watch is dropped
  private unlisten: (() => void) | null = null;
  private tickHandle: TimerHandle | null = null;
  private ticks = 0;

  constructor(private readonly core: EngineCore) {}

  // Watches the folders of the snapshot; the caller has stopped the watch before.
  async start(): Promise<void> {
    const { core } = this;
    const token = ++this.token;
    this.unlisten = core.host.listen('scan-folders-changed', (payload) => {
      const p = (payload ?? {}) as { input?: boolean; output?: boolean };
      if (p.input) {
        void core.signals.countWatchFolder();
        core.signals.wakeLoop();
      }
      if (p.output) core.signals.refreshWanted();
    });
    this.ticks = 0;
    this.scheduleTick(token);
    void core.signals.refreshCopies();
    void core.signals.countWatchFolder();
    let live = { input: false, output: false };
    try {
      const inputFolder = await core.expand(core.getSnapshot().inputFolder);
      const outputFolder = await core.expand(core.getSnapshot().outputFolder);
      if (token !== this.token) return;
      const answer = await core.host.commands.watch_scan_folders({ inputFolder, outputFolder });
      live = { input: Boolean(answer?.input), output: Boolean(answer?.output) };
    } catch {
      live = { input: false, output: false };
    }
    if (token !== this.token) return;
    core.update({ watchers: live });
  }

  stop(): void {
    const { core } = this;
    const wasWatching = this.unlisten !== null;
    this.token += 1;
    if (this.tickHandle !== null) core.clock.clearTimeout(this.tickHandle);
    this.tickHandle = null;
    this.unlisten?.();
    this.unlisten = null;
    const { watchers } = core.getSnapshot();
    if (watchers.input || watchers.output) core.update({ watchers: { input: false, output: false } });
    if (wasWatching) core.host.commands.unwatch_scan_folders({}).catch(() => {});
  }

  private scheduleTick(token: number) {
    const { core } = this;
    this.tickHandle = core.clock.setTimeout(() => {
      if (token !== this.token) return;
      this.ticks += 1;
      const full = this.ticks % FULL_REFRESH_EVERY_TICKS === 0;
      const { watchers } = core.getSnapshot();
      if (full || !watchers.input) void core.signals.countWatchFolder();
      if (full || !watchers.output) void core.signals.refreshCopies();
      this.scheduleTick(token);
    }, TICK_MS);
  }
}
