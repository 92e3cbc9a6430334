import { describe, expect, it } from 'vitest';
import { takeReloadNotice } from './reloadNotice';

function bar(href: string) {
  const replaced: string[] = [];
  return { address: { href, replace: (url: string) => replaced.push(url) }, replaced };
}

describe('the notice after the host reloaded the page', () => {
  it.each([
    ['lumora://app/index.html?reloaded=web-process-crashed', 'The page stopped unexpectedly and was reloaded. Filed sheets are kept.', '/index.html'],
    ['lumora://app/index.html?reloaded=web-process-out-of-memory', 'The page ran out of memory and was reloaded. Filed sheets are kept.', '/index.html'],
    ['lumora://app/login?x=1&reloaded=other#top', 'The page stopped unexpectedly and was reloaded. Filed sheets are kept.', '/login?x=1#top'],
  ])('%s says why and leaves the address', (href, text, left) => {
    const { address, replaced } = bar(href);
    expect(takeReloadNotice(address)).toBe(text);
    expect(replaced).toEqual([left]);
  });

  it('says nothing on an ordinary start', () => {
    const { address, replaced } = bar('lumora://app/index.html');
    expect(takeReloadNotice(address)).toBeNull();
    expect(replaced).toEqual([]);
  });
});
