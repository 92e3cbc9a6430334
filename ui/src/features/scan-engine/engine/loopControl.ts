// Start and Pause: the operator's buttons and the lock's pause. Start runs the scan loop (through
// the core's `runLoop` signal) or, while a loop is still leaving, asks it to start again.
import type { EngineCore } from './core';

export class LoopControl {
  constructor(private readonly core: EngineCore) {}

  start(): void {
    const { core } = this;
    const loop = core.loop;
    loop.heldByOperator = false;
    if (loop.active && loop.generation !== core.generation) {
      // A loop of an older generation is still leaving; it starts the new one when it has left.
      loop.restartPending = true;
      core.update({ running: true });
      return;
    }
    if (loop.active) {
      loop.stopRequested = false;
      core.update({ running: true, pauseReason: null, attentionStem: null });
      return;
    }
    loop.stopRequested = false;
    loop.readErrors = 0;
    core.update({
      running: true,
      error: null,
      stopKind: null,
      pauseReason: null,
      attentionStem: null,
      session: core.getSnapshot().session ?? { startedAt: core.clock.now(), reads: [] },
    });
    core.signals.runLoop(core.generation);
  }

  // The operator's Pause: it holds until Start ("Nothing new will be read").
  pause(): void {
    this.core.loop.heldByOperator = true;
    this.stop('manual');
  }

  // The lock's pause: the loop stops, and new PDFs start it again once the station is unlocked.
  pauseForLock(): void {
    this.stop('lock');
  }

  dismissAttention(): void {
    this.core.update({ attentionStem: null });
  }

  private stop(reason: 'manual' | 'lock') {
    this.core.loop.stopRequested = true;
    this.core.signals.wakeLoop();
    this.core.update({ pauseReason: reason });
  }
}
