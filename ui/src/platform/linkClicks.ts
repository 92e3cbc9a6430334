// Links meant for a new window (target "_blank" on the link or the document's base element, or any
// link clicked with Ctrl or Shift) open in the system's default handler instead of the web view.
import { openLink } from './services';

const EXTERNAL = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function externalAddressOf(event: MouseEvent): string | null {
  const target = event.target as Element | null;
  const anchor = target?.closest?.('a[href]') as HTMLAnchorElement | null;
  if (!anchor) return null;
  const linkTarget = anchor.getAttribute('target') ?? document.querySelector('base')?.getAttribute('target') ?? '';
  const newWindow = event.button === 0 && !event.altKey && !event.metaKey && linkTarget === '_blank';
  if (!newWindow && !event.ctrlKey && !event.shiftKey) return null;
  let url: URL;
  try {
    url = new URL(anchor.href, document.baseURI);
  } catch {
    return null;
  }
  return EXTERNAL.has(url.protocol) ? url.href : null;
}

export function installLinkClickRule(open: (url: string) => Promise<unknown> = openLink): () => void {
  const onClick = (event: MouseEvent) => {
    const address = externalAddressOf(event);
    if (!address) return;
    event.preventDefault();
    open(address).catch((error) => console.error('[link] failed to open:', error));
  };
  document.addEventListener('click', onClick, true);
  return () => document.removeEventListener('click', onClick, true);
}
