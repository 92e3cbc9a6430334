export type Answer = { ok: unknown } | { error: string; errorKind?: string; errorDetail?: { found: number; total: number } };
export type Source = 'clean' | 'shifted' | 'junk';

export declare function hostBuilt(): boolean;

export interface RealHost {
  input: string;
  output: string;
  template: { fiducials: { id: string; x: number; y: number }[] } & Record<string, unknown>;
  call(command: string, args: unknown): Promise<Answer>;
  close(): Promise<void>;
}

// Watch folder files by name and what they hold; `settled` ones were written a minute ago.
export declare function startRealHost(files: { settled: [string, Source][]; fresh: [string, Source][] }): RealHost;
