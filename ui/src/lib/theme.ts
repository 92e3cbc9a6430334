// The UI theme: "light" or "dark", the class of the page's root element, kept in "theme.json".
import { setWindowTheme, store } from '@/platform/services';
import { Store, useStore } from './store';

export type Theme = 'light' | 'dark';
export const THEME_FILE = 'theme.json';

export const themeState = new Store<Theme>('light');
export const useTheme = () => useStore(themeState);

export function applyTheme(theme: Theme) {
  themeState.set(theme);
  const root = document.documentElement;
  root.classList.remove('light', 'dark');
  root.classList.add(theme);
}

// Start-up: the stored theme is applied to the page only; the native window keeps its colours.
export async function restoreTheme(): Promise<Theme> {
  let theme: Theme = 'light';
  try {
    const stored = await store.get(THEME_FILE, 'theme');
    if (stored === 'dark' || stored === 'light') theme = stored;
  } catch {
    // Unreadable store: light.
  }
  applyTheme(theme);
  return theme;
}

// The user's switch: page, store and native window together; only a native failure is logged.
export async function switchTheme(theme: Theme) {
  if (theme === themeState.get()) return;
  applyTheme(theme);
  await Promise.all([
    store
      .set(THEME_FILE, 'theme', theme)
      .then(() => store.save(THEME_FILE))
      .catch((error) => console.error('[theme] failed to save theme.json:', error)),
    setWindowTheme(theme === 'dark').catch((error) => console.error('[theme] failed to sync native window theme', error)),
  ]);
}
