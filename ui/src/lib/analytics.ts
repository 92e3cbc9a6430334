// The product-analytics client: off unless the build configures an endpoint and a project token.
// Events go through the host's HTTP service like every other request of the UI.
import { config } from './config';
import type { HttpSend } from '@/platform/http';

export interface Analytics {
  identify(distinctId: string): void;
  capture(event: string, properties: Record<string, unknown>): void;
}

export const noAnalytics: Analytics = { identify() {}, capture() {} };

export function httpAnalytics(endpoint: string, token: string, send: HttpSend): Analytics {
  let distinctId = 'anonymous';
  const post = (body: unknown) =>
    send({
      method: 'POST',
      url: endpoint,
      headers: [['Content-Type', 'application/json']],
      body: new TextEncoder().encode(JSON.stringify(body)),
      timeoutMs: 10000,
    }).catch((error) => console.error('[analytics] failed to send:', error));
  return {
    identify(id) {
      distinctId = id;
      void post({ api_key: token, event: '$identify', distinct_id: id, properties: {} });
    },
    capture(event, properties) {
      void post({ api_key: token, event, distinct_id: distinctId, properties });
    },
  };
}

let current: Analytics = noAnalytics;

export function startAnalytics(send: HttpSend) {
  current = config.analyticsEndpoint && config.analyticsToken
    ? httpAnalytics(config.analyticsEndpoint, config.analyticsToken, send)
    : noAnalytics;
}

export const analytics = () => current;

// Reported after every successful sign-in.
export function reportSignIn(username: string, method: 'email_otp' | 'whatsapp_otp' | 'qr') {
  current.identify(username);
  current.capture('user_logged_in', { username, method, platform: 'desktop' });
}
