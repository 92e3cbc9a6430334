// After the window's web process stopped (a crash, or too much memory), the host loads the app
// again with "?reloaded=REASON". The first screen says why the page started over, once: the
// parameter leaves the address as soon as it is read.
const TEXTS: Record<string, string> = {
  'web-process-crashed': 'The page stopped unexpectedly and was reloaded. Filed sheets are kept.',
  'web-process-out-of-memory': 'The page ran out of memory and was reloaded. Filed sheets are kept.',
};

export interface AddressBar {
  href: string;
  replace(url: string): void;
}

export function takeReloadNotice(address: AddressBar): string | null {
  const url = new URL(address.href);
  const reason = url.searchParams.get('reloaded');
  if (reason === null) return null;
  url.searchParams.delete('reloaded');
  address.replace(url.pathname + url.search + url.hash);
  return TEXTS[reason] ?? TEXTS['web-process-crashed'];
}

export const windowAddressBar = (): AddressBar => ({
  href: window.location.href,
  replace: (url) => window.history.replaceState(window.history.state, '', url),
});
