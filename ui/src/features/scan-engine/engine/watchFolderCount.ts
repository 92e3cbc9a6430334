// The watch-folder count shown by the console ("PDFs waiting"), and whether the folder can be
// reached. A count that grew starts the loop unless the operator paused it, the station is locked
// or the exam session cannot be read.
import type { EngineCore } from './core';

export class WatchFolderCount {
  private lastCount: { folder: string; count: number } | null = null;

  constructor(private readonly core: EngineCore) {}

  // Another exam session, user or folder: the next count is a first one again.
  forget(): void {
    this.lastCount = null;
  }

  async count(): Promise<void> {
    const { core } = this;
    const generation = core.generation;
    const stored = core.getSnapshot().inputFolder;
    if (!stored) {
      core.update({ folderReachable: null });
      return;
    }
    try {
      const folder = (await core.expand(stored)) as string;
      const count = await core.host.commands.count_input_pdfs({ inputFolder: folder });
      if (generation !== core.generation || stored !== core.getSnapshot().inputFolder) return;
      const grew = this.lastCount !== null && this.lastCount.folder === folder && count > this.lastCount.count;
      this.lastCount = { folder, count };
      core.update({ inFolder: count, folderReachable: true });
      const s = core.getSnapshot();
      if (grew && !core.loop.heldByOperator && s.unlocked && s.foldersConfigured && s.template) core.signals.start();
    } catch {
      if (generation === core.generation && stored === core.getSnapshot().inputFolder) core.update({ folderReachable: false });
    }
  }
}
