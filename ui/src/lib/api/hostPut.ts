// The storage PUT of a file on disk, sent by the host from the file itself: the page never holds
// the bytes (a scanned booklet is tens of MiB, three go up at once). Bytes the page holds still go
// through the web view's own PUT.
//
// The host reports progress only while bytes move, so the page's stall timer (restarted by each
// report) runs out on a silent connection. An abort settles the PUT at once and asks the host to
// stop, whether or not the host answers.
import type { HostUploads } from '@/platform/services';
import { xhrPut, type PutOutcome, type PutTransport } from './fileUpload';

let counter = 0;
const newUploadId = () => `put-${Date.now().toString(36)}-${++counter}`;

export function hostPut(uploads: HostUploads, withBytes: PutTransport = xhrPut): PutTransport {
  return (request, events) => {
    if (!request.path) return withBytes(request, events);
    const uploadId = newUploadId();
    const stopListening = uploads.onProgress((progress) => {
      if (progress.uploadId !== uploadId) return;
      events.onProgress(progress.sent, progress.total);
      if (progress.sent === progress.total) events.onSent();
    });
    let abort!: () => void;
    const aborted = new Promise<PutOutcome>((resolve) => {
      abort = () => {
        resolve({ kind: 'aborted' });
        uploads.cancel(uploadId).catch(() => {});
      };
    });
    const sent = uploads
      .upload({ uploadId, path: request.path, size: request.size, url: request.url, headers: request.headers })
      .then((outcome): PutOutcome => (outcome.kind === 'network-error' ? { kind: 'network-error' } : outcome));
    const done = Promise.race([sent, aborted]).finally(stopListening);
    // The host's answer after an abort has no one waiting for it.
    sent.catch(() => {});
    return { done, abort };
  };
}
