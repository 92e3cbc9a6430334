// The upload driver: decides when copies go up (the UploadModule sends them). It drains the queue
// every DRAIN_EVERY_MS while online, uploads each item the core is asked to, carries the uploads'
// progress in the snapshot, and asks the server's uploaded count again after uploads end.
import type { TimerHandle } from '../deps';
import type { UploadEvent, UploadProgress } from '../types';
import type { EngineCore } from './core';

export const DRAIN_EVERY_MS = 30000;
export const COUNTS_AFTER_UPLOAD_MS = 1500;

export class UploadDriver {
  private drainHandle: TimerHandle | null = null;
  private countsHandle: TimerHandle | null = null;

  constructor(private readonly core: EngineCore) {}

  // Drains now and every DRAIN_EVERY_MS while the page is open and the station online.
  restartDraining(): void {
    const { core } = this;
    this.stopDraining();
    if (!core.opened || !core.network.online()) return;
    const tick = () => {
      void this.drain();
      this.drainHandle = core.clock.setTimeout(tick, DRAIN_EVERY_MS);
    };
    tick();
  }

  // The page closed: no more drains, and no count asked after the uploads that ended.
  stop(): void {
    this.stopDraining();
    if (this.countsHandle !== null) this.core.clock.clearTimeout(this.countsHandle);
    this.countsHandle = null;
  }

  async drain(): Promise<void> {
    const { core } = this;
    const s = core.getSnapshot();
    if (!s.outputFolder || !s.format) return;
    const generation = core.generation;
    try {
      const outputFolder = (await core.expand(s.outputFolder)) as string;
      await core.uploadModule.drain({
        outputFolder,
        windowShortName: s.format.scanning_window.short_name,
        formatShortName: s.format.format_policy.short_name,
        userName: s.userName,
        onProgress: (event) => this.onUploadEvent(event, generation),
      });
    } catch (error) {
      core.log.error('drainUploadQueue', error);
    }
  }

  uploadItem(itemDir: string, recordText?: string): void {
    const generation = this.core.generation;
    this.core.uploadModule
      .uploadItem(itemDir, (event) => this.onUploadEvent(event, generation), recordText === undefined ? undefined : { recordText })
      .catch((error) => this.core.log.error('runQueuedUpload', error));
  }

  async refreshUploadedCount(): Promise<void> {
    const { core } = this;
    const examSession = core.getSnapshot().format;
    if (!examSession) return;
    const generation = core.generation;
    try {
      const count = await core.server.uploadedCount(examSession.uuid);
      if (generation === core.generation) core.update({ uploadedCount: count, uploadedCountError: false });
    } catch {
      if (generation === core.generation) core.update({ uploadedCountError: true });
    }
  }

  private stopDraining() {
    if (this.drainHandle !== null) this.core.clock.clearTimeout(this.drainHandle);
    this.drainHandle = null;
  }

  private onUploadEvent(event: UploadEvent, generation: number) {
    const { core } = this;
    if (generation !== core.generation) return;
    const uploads: Record<string, UploadProgress> = { ...core.getSnapshot().uploads };
    const final = event.status !== 'uploading';
    if (final) delete uploads[event.stem];
    else uploads[event.stem] = { percent: event.percent, status: event.status, error: event.error ?? null };
    core.update({ uploads });
    if (!final) return;
    core.signals.refreshWanted(event.status === 'done');
    // The counts follow a drain: asked 1500 ms after an upload ends, and not put off again by the
    // uploads that end meanwhile (a long drain would otherwise show the count of its start).
    if (event.status === 'done' && this.countsHandle === null) {
      this.countsHandle = core.clock.setTimeout(() => {
        this.countsHandle = null;
        void this.refreshUploadedCount();
        core.server.countsChanged?.();
      }, COUNTS_AFTER_UPLOAD_MS);
    }
  }
}
