// Build configuration (Vite env files: .env.demo for the demo and test build, .env.production).
export const config = {
  serverBaseUrl: (import.meta.env.VITE_SERVER_BASE_URL as string | undefined)?.replace(/\/+$/, '') ?? '',
  captcha: (import.meta.env.VITE_CAPTCHA as string | undefined) === 'turnstile' ? 'turnstile' : 'test',
  turnstileSiteKey: (import.meta.env.VITE_TURNSTILE_SITE_KEY as string | undefined) ?? '',
  analyticsEndpoint: (import.meta.env.VITE_ANALYTICS_ENDPOINT as string | undefined) ?? '',
  analyticsToken: (import.meta.env.VITE_ANALYTICS_TOKEN as string | undefined) ?? '',
  organisationName: (import.meta.env.VITE_ORGANISATION_NAME as string | undefined) ?? 'Lumora',
} as const;

export type ServerBadge = 'Local Server' | 'Staging Server' | null;

export function serverBadge(baseUrl: string): ServerBadge {
  if (baseUrl.includes('localhost')) return 'Local Server';
  if (baseUrl.includes('staging')) return 'Staging Server';
  return null;
}
