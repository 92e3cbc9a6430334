// "auth.json" in the shell's key-value store: the session cookie and the user who locked the station.
import { store } from '@/platform/services';
import type { CookieJar } from './api/client';

export const AUTH_FILE = 'auth.json';
export const SESSION_COOKIE_KEY = 'session_cookie';
export const LOCKED_USER_KEY = 'locked_user';

export async function loadAuthFile(): Promise<{ sessionCookie: string | null; lockedUser: string | null }> {
  try {
    const entries = await store.load(AUTH_FILE);
    const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);
    return { sessionCookie: text(entries[SESSION_COOKIE_KEY]), lockedUser: text(entries[LOCKED_USER_KEY]) };
  } catch (error) {
    console.error('[auth] failed to load auth.json:', error);
    return { sessionCookie: null, lockedUser: null };
  }
}

async function put(key: string, value: string | null) {
  if (value === null) await store.delete(AUTH_FILE, key);
  else await store.set(AUTH_FILE, key, value);
  await store.save(AUTH_FILE);
}

export const setLockedUser = (username: string | null) => put(LOCKED_USER_KEY, username);

// The session cookie, held in memory for every request and saved in "auth.json" after each change.
export function storedCookieJar(initial: string | null): CookieJar & { clear(): Promise<void> } {
  let cookie = initial;
  return {
    get: () => cookie,
    async set(value) {
      if (value === cookie) return;
      cookie = value;
      await put(SESSION_COOKIE_KEY, value);
    },
    async clear() {
      cookie = null;
      await put(SESSION_COOKIE_KEY, null);
    },
  };
}
