// The Content-Security-Policy the host sends with every file of the UI, made from the build's
// configuration when the UI is built (vite.config.ts writes it to dist/content-security-policy.txt,
// which the host embeds with the other files). Scripts come from the app itself and, in a build
// with the Turnstile captcha, from the captcha's origin; frames only from that origin (the
// captcha's widget is its only frame); requests only to the app itself, the institution's server
// and its file storage. Styles may be inline (the component library writes its styles at run time).
export const TURNSTILE_ORIGIN = 'https://challenges.cloudflare.com';

export interface PolicyConfig {
  serverBaseUrl: string; // VITE_SERVER_BASE_URL
  captcha: string; // VITE_CAPTCHA: "turnstile" or "test"
  storageOrigins: string; // VITE_STORAGE_ORIGINS: space-separated origins of presigned upload addresses
}

// The origin of an address ("https://erp.example.edu"), or an error naming the setting.
function originOf(address: string, setting: string): string {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    throw new Error(`${setting} is not an address: "${address}"`);
  }
  if (url.protocol !== 'https:' && url.protocol !== 'http:') throw new Error(`${setting} must be an http or https address`);
  return url.origin;
}

export function contentSecurityPolicy(config: PolicyConfig): string {
  const server = originOf(config.serverBaseUrl, 'VITE_SERVER_BASE_URL');
  const storage = config.storageOrigins
    .split(/\s+/)
    .filter(Boolean)
    .map((o) => originOf(o, 'VITE_STORAGE_ORIGINS'));
  const captcha = config.captcha === 'turnstile' ? [TURNSTILE_ORIGIN] : [];
  const remote = [...new Set([server, ...storage])];
  const directives: [string, string[]][] = [
    ['default-src', ["'self'"]],
    ['script-src', ["'self'", ...captcha]],
    ['style-src', ["'self'", "'unsafe-inline'"]],
    ['img-src', ["'self'", 'data:', 'blob:', ...remote]],
    ['font-src', ["'self'", 'data:']],
    ['connect-src', ["'self'", ...remote]],
    ['worker-src', ["'self'", 'blob:']],
    ['frame-src', captcha.length ? captcha : ["'none'"]],
    ['object-src', ["'none'"]],
    ['base-uri', ["'none'"]],
    ['form-action', ["'none'"]],
  ];
  return directives.map(([name, sources]) => `${name} ${sources.join(' ')}`).join('; ');
}
