import { describe, expect, it } from 'vitest';
import { contentSecurityPolicy, TURNSTILE_ORIGIN } from './contentSecurityPolicy';

const directive = (policy: string, name: string) =>
  policy
    .split('; ')
    .find((d) => d.startsWith(name + ' '))
    ?.slice(name.length + 1)
    .split(' ');

describe('the content security policy of a build', () => {
  it('keeps the demo build to the app and the stand-in server, with no frames', () => {
    const policy = contentSecurityPolicy({ serverBaseUrl: 'http://localhost:8806/', captcha: 'test', storageOrigins: '' });
    expect(directive(policy, 'script-src')).toEqual(["'self'"]);
    expect(directive(policy, 'connect-src')).toEqual(["'self'", 'http://localhost:8806']);
    expect(directive(policy, 'frame-src')).toEqual(["'none'"]);
    expect(directive(policy, 'object-src')).toEqual(["'none'"]);
  });

  it('lets the captcha script and its frame in, and the storage be reached, in the production build', () => {
    const policy = contentSecurityPolicy({
      serverBaseUrl: 'https://erp.institution.invalid',
      captcha: 'turnstile',
      storageOrigins: 'https://files.institution.invalid/bucket  https://erp.institution.invalid',
    });
    expect(directive(policy, 'script-src')).toEqual(["'self'", TURNSTILE_ORIGIN]);
    expect(directive(policy, 'frame-src')).toEqual([TURNSTILE_ORIGIN]);
    expect(directive(policy, 'connect-src')).toEqual(["'self'", 'https://erp.institution.invalid', 'https://files.institution.invalid']);
    expect(policy).not.toMatch(/unsafe-eval|\*|\n/);
  });

  it.each([
    ['', 'VITE_SERVER_BASE_URL is not an address'],
    ['javascript:alert(1)', 'VITE_SERVER_BASE_URL must be an http or https address'],
  ])('refuses a server address %j', (serverBaseUrl, error) => {
    expect(() => contentSecurityPolicy({ serverBaseUrl, captcha: 'test', storageOrigins: '' })).toThrow(error);
  });
});
