// The upload jobs: at most `limit` run at once, the others wait first in, first out. One key (an
// item folder) is never queued twice: asking again gives the completion of the job already there.
export type JobRun = () => Promise<void>;

interface Job {
  key: string;
  run: JobRun;
  done: Promise<void>;
  finish: () => void;
}

export class JobQueue {
  private readonly active = new Map<string, Job>();
  private readonly waiting: Job[] = [];

  constructor(private readonly limit = 3) {}

  // Resolves when the job has ended, however it ended (a failing run is swallowed here; the run
  // reports its own failures).
  add(key: string, run: JobRun): Promise<void> {
    const existing = this.active.get(key) ?? this.waiting.find((j) => j.key === key);
    if (existing) return existing.done;
    let finish!: () => void;
    const done = new Promise<void>((resolve) => (finish = resolve));
    this.waiting.push({ key, run, done, finish });
    this.startNext();
    return done;
  }

  get activeCount() {
    return this.active.size;
  }

  get waitingCount() {
    return this.waiting.length;
  }

  private startNext() {
    while (this.active.size < this.limit && this.waiting.length > 0) {
      const job = this.waiting.shift()!;
      this.active.set(job.key, job);
      void this.runJob(job);
    }
  }

  private async runJob(job: Job) {
    try {
      await job.run();
    } catch {
      // The job has reported its failure itself.
    } finally {
      this.active.delete(job.key);
      job.finish();
      this.startNext();
    }
  }
}
