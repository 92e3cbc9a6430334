// What the app does behind the splash: theme, update check, server client, session restore, relock.
import { ApiClient, setApiClient, userAgentText } from '@/lib/api/client';
import { loadAuthFile, storedCookieJar } from '@/lib/auth-file';
import { startAnalytics } from '@/lib/analytics';
import { setSignedIn, setSignedOut, type UserData } from '@/lib/auth-state';
import { config } from '@/lib/config';
import { liveNotices } from '@/lib/notices';
import { restoreTheme } from '@/lib/theme';
import { hostHttp } from '@/platform/http';
import { appInfo, osInfo, restartApp, updater, type UpdateInfo } from '@/platform/services';
import { getV1CoreAuth, postPinLock } from '../api';
import { setCookieJar } from './session';

export const UPDATE_CHECK_TIMEOUT_MS = 10000;

export interface StartupView {
  step(k: 1 | 2 | 3): void;
  update(text: string, percent: number | null): void;
}

export function downloadText(version: string, downloaded: number, total: number | null): { text: string; percent: number | null } {
  if (!total) return { text: `Downloading v${version}…`, percent: null };
  if (downloaded >= total) return { text: `Installing v${version}…`, percent: 100 };
  const percent = Math.min(100, Math.round((downloaded / total) * 100));
  return { text: `Downloading v${version} — ${percent}%`, percent };
}

async function checkForUpdate(): Promise<UpdateInfo | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), UPDATE_CHECK_TIMEOUT_MS);
  });
  try {
    return await Promise.race([updater.check().catch(() => null), timeout]);
  } finally {
    clearTimeout(timer);
  }
}

// Downloads and installs an update, then restarts. Resolves false when it failed (start-up goes on).
async function installUpdate(update: UpdateInfo, view: StartupView): Promise<boolean> {
  const first = downloadText(update.version, 0, null);
  view.update(first.text, first.percent);
  const stop = updater.onProgress(({ downloaded, total }) => {
    const shown = downloadText(update.version, downloaded, total);
    view.update(shown.text, shown.percent);
  });
  try {
    await updater.install();
    view.update(`Installing v${update.version}…`, 100);
    await restartApp();
    return true;
  } catch (error) {
    console.error('[updater] download/install failed:', error);
    return false;
  } finally {
    stop();
  }
}

async function setUpServerClient() {
  const stored = await loadAuthFile();
  const [app, os] = await Promise.all([
    appInfo().catch(() => ({ name: 'Lumora Desktop', version: '0.1.9', identifier: 'com.quillon-desktop' })),
    osInfo().catch(() => ({ platform: 'linux', version: 'unknown', arch: 'unknown' })),
  ]);
  const cookies = storedCookieJar(stored.sessionCookie);
  setCookieJar(cookies);
  setApiClient(
    new ApiClient({
      baseUrl: config.serverBaseUrl,
      send: hostHttp,
      cookies,
      userAgent: userAgentText(app, os),
      notices: liveNotices,
    }),
  );
  startAnalytics(hostHttp);
  return stored.lockedUser;
}

// A user locked when the app closed is locked again before the first page shows.
export function shouldRelock(user: UserData, lockedUser: string | null) {
  return Boolean(user.has_pin) && !user.locked && lockedUser !== null && lockedUser === user.username;
}

export async function runStartup(view: StartupView): Promise<'ready' | 'restarting'> {
  await restoreTheme();

  const update = await checkForUpdate();
  if (update && (await installUpdate(update, view))) return 'restarting';

  view.step(1);
  const lockedUser = await setUpServerClient();

  view.step(2);
  let user: UserData | null = null;
  try {
    user = await getV1CoreAuth();
  } catch {
    user = null; // signed out; no notice
  }

  if (user && shouldRelock(user, lockedUser)) {
    user = { ...user, locked: true };
    await postPinLock().catch(() => {});
  }

  if (user) setSignedIn(user);
  else setSignedOut();
  view.step(3);
  return 'ready';
}
