// Locks the station now: the server is told (best effort), the user is remembered as the one who
// locked it, and the lock screen comes up. The caller pauses the scan loop first.
import { setLockedUser } from '@/lib/auth-file';
import { authState, patchUser } from '@/lib/auth-state';
import { postPinLock } from './api';

export async function lockStation() {
  const username = authState.get().data?.username ?? null;
  patchUser({ locked: true });
  await Promise.all([
    postPinLock(),
    username ? setLockedUser(username).catch((error) => console.error('[lock] failed to store locked_user:', error)) : null,
  ]);
}
