// The upload queue's dependencies in the running app: host commands through the bridge, the
// app's server client, the host's streamed PUT of files on disk and the real timers.
import { api } from '@/lib/api/client';
import { hostPut } from '@/lib/api/hostPut';
import { commands } from '@/platform/commands';
import { hostUploads } from '@/platform/services';
import type { UploadDeps } from './deps';

export function platformUploadDeps(overrides: Partial<UploadDeps> = {}): UploadDeps {
  return {
    host: commands,
    api: { request: (options) => api().request(options) },
    put: hostPut(hostUploads),
    fileSize: (path) => hostUploads.size(path),
    timers: {
      setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
      clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
    },
    ...overrides,
  };
}
