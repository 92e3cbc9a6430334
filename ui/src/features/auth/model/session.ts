// Sign-out and the pieces of the session the sign-in forms finish with.
import type { QueryClient } from '@tanstack/react-query';
import { setLockedUser } from '@/lib/auth-file';
import { setSignedIn, setSignedOut, type UserData } from '@/lib/auth-state';
import { reportSignIn } from '@/lib/analytics';
import { setSignOutNote } from '@/lib/signOutNote';
import { deleteV1CoreAuth } from '../api';

let jar: { clear(): Promise<void> } | null = null;
export const setCookieJar = (j: { clear(): Promise<void> }) => {
  jar = j;
};

export function completeSignIn(user: UserData, method: 'email_otp' | 'whatsapp_otp' | 'qr') {
  reportSignIn(user.username, method);
  setSignOutNote(null);
  setSignedIn(user);
}

// serverEnded: the server already ended the session (the lock screen knows), so it is not asked.
// note: why the app signed the user out, for the sign-in page (none for the user's own sign-out).
export async function signOut(queryClient: QueryClient, { serverEnded = false, note = null as string | null } = {}) {
  setSignOutNote(note);
  if (!serverEnded) await deleteV1CoreAuth().catch(() => {});
  await jar?.clear().catch((error) => console.error('[auth] failed to clear the session cookie:', error));
  await setLockedUser(null).catch((error) => console.error('[auth] failed to clear locked_user:', error));
  try {
    localStorage.setItem('logout', String(Date.now()));
  } catch {
    // Storage unavailable: nothing else depends on it here.
  }
  setSignedOut();
  queryClient.clear();
}
