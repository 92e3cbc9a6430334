// Locks the station now: the server is told (best effort), the user is remembered as the one who
// locked it, and the lock screen comes up. The caller pauses the scan loop first.
import { setLockedUser } from '@/lib/auth-file';
import { authState, patchUser } from '@/lib/auth-state';
import { postPinLock } from './api';

// Why the station is locked, for the lock screen's words. A station locked again at start-up (it
// was locked when it closed) is the one lock not made here.
export type LockCause = 'inactivity' | 'button' | 'console-opened' | 'restart';
let lastCause: LockCause = 'restart';
export const lockCause = (): LockCause => lastCause;

export const LOCK_CAUSE_TEXT: Record<LockCause, string> = {
  inactivity: 'Lumora locked itself after 10 minutes without activity.',
  button: 'Lumora was locked from the scanning console.',
  'console-opened': 'The scanning console opens behind your unlock PIN.',
  restart: 'Lumora was locked when it last closed, so it opens locked.',
};

export async function lockStation(cause: LockCause) {
  const username = authState.get().data?.username ?? null;
  lastCause = cause;
  patchUser({ locked: true });
  await Promise.all([
    postPinLock(),
    username ? setLockedUser(username).catch((error) => console.error('[lock] failed to store locked_user:', error)) : null,
  ]);
}

// Unlocked or signed out: a later lock the console does not make is the start-up's.
export function forgetLockCause() {
  lastCause = 'restart';
}
