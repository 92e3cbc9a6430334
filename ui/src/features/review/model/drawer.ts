// Which copy the issues drawer shows, what its body is and how it is titled.
import type { Copy, CopyStatus } from '@/features/scan-engine';

const oldestWith = (copies: readonly Copy[], status: CopyStatus) =>
  copies.filter((c) => c.status === status).sort((a, b) => (a.scannedAt < b.scannedAt ? -1 : a.scannedAt > b.scannedAt ? 1 : 0))[0];

// The copy named by the address; without a stem the oldest copy needing review, else the oldest
// failed one, else the oldest rejected one.
export function drawerCopy(copies: readonly Copy[], stem: string | null): Copy | null {
  if (stem) return copies.find((c) => c.stem === stem) ?? null;
  return oldestWith(copies, 'review') ?? oldestWith(copies, 'failed') ?? oldestWith(copies, 'rejected') ?? null;
}

// The copies the drawer steps through with next/previous: those waiting for the operator, in the
// order the drawer picks them (review, failed, rejected; oldest first within each).
export function workList(copies: readonly Copy[]): Copy[] {
  const order: CopyStatus[] = ['review', 'failed', 'rejected'];
  return order.flatMap((status) =>
    copies.filter((c) => c.status === status).sort((a, b) => (a.scannedAt < b.scannedAt ? -1 : a.scannedAt > b.scannedAt ? 1 : 0)),
  );
}

// The neighbour of a copy in the work list (wrapping), or null when there is none but itself.
export function stepCopy(copies: readonly Copy[], current: Copy | null, step: 1 | -1): Copy | null {
  const list = workList(copies);
  if (list.length === 0) return null;
  const at = current ? list.findIndex((c) => c.stem === current.stem) : -1;
  if (at < 0) return list[0];
  const next = list[(at + step + list.length) % list.length];
  return next.stem === current?.stem ? null : next;
}

// After accepting or rejecting a copy: the next one waiting for review, none when it was the last.
export function nextAfter(copies: readonly Copy[], done: Copy): Copy | null {
  return drawerCopy(copies.filter((c) => c.stem !== done.stem && c.status === 'review'), null);
}

export type DrawerBody = 'loading' | 'nothing' | 'duplicate' | 'details' | 'review' | 'failed' | 'rejected';

export function drawerBody(
  view: 'issues' | 'duplicate',
  copy: Copy | null,
  copiesLoaded: boolean,
  duplicateOnly: (c: Copy) => boolean,
): DrawerBody {
  if (view === 'duplicate' && (!copy || duplicateOnly(copy))) return copiesLoaded || copy ? 'duplicate' : 'loading';
  if (!copy) return copiesLoaded ? 'nothing' : 'loading';
  switch (copy.status) {
    case 'queued':
    case 'held':
    case 'uploading':
    case 'uploaded':
      return 'details';
    case 'review':
      return 'review';
    case 'failed':
      return 'failed';
    case 'rejected':
      return 'rejected';
    default:
      return 'details';
  }
}

const DRAWER_TITLES: Record<CopyStatus, string> = {
  queued: 'Waiting to upload',
  held: 'Waiting for connection',
  uploading: 'Uploading',
  uploaded: 'Uploaded',
  review: 'Needs review',
  rejected: 'Rejected',
  failed: 'Upload failed',
};

export function drawerTitle(body: DrawerBody, copy: Copy | null): string {
  if (body === 'duplicate') return 'Possible duplicate';
  if (!copy) return 'Nothing to fix';
  return DRAWER_TITLES[copy.status] ?? 'Copy';
}
