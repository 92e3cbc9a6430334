// The sign-in and session requests under /v1/core/auth/.
import { api } from '@/lib/api/client';
import { isUserData, type UserData } from '@/lib/auth-state';

export const AUTH_PATH = '/v1/core/auth/';

// Query identifier of the signed-in user's data (stable: other pages refresh it by name).
export const getV1CoreAuthKey = ['getV1CoreAuth'] as const;

// Start-up waits this long for the session; a server that does not answer by then counts as
// signed out, like any other failure.
export const SESSION_RESTORE_TIMEOUT_MS = 10000;

export async function getV1CoreAuth(): Promise<UserData | null> {
  const answer = await api().request<unknown>({ method: 'GET', path: AUTH_PATH, silent: true, timeoutMs: SESSION_RESTORE_TIMEOUT_MS });
  return isUserData(answer.data) ? answer.data : null;
}

export async function postCodeLogin(channel: 'email' | 'whatsapp', value: string, token: string) {
  const answer =
    channel === 'email'
      ? await api().request<{ uuid?: string }>({ method: 'POST', path: `${AUTH_PATH}email_login/`, body: { email: value, token } })
      : await api().request<{ uuid?: string }>({
          method: 'POST',
          path: `${AUTH_PATH}whatsapp_login/`,
          body: { phone_number: value, token },
        });
  return typeof answer.data?.uuid === 'string' ? answer.data.uuid : null;
}

export async function postVerifyOtp(uuid: string, otpCode: string, token: string | null): Promise<UserData> {
  const answer = await api().request<unknown>({
    method: 'POST',
    path: `${AUTH_PATH}verify_otp/`,
    body: { uuid, otp_code: otpCode, token },
  });
  if (!isUserData(answer.data)) throw new Error('the server answered no user');
  return answer.data;
}

export const PAIRING_REQUEST_TIMEOUT_MS = 15000;

export async function postPairing(token: string) {
  const answer = await api().request<{ uuid?: string; code?: string }>({
    method: 'POST',
    path: `${AUTH_PATH}qr/`,
    body: { token },
    timeoutMs: PAIRING_REQUEST_TIMEOUT_MS,
  });
  const { uuid, code } = answer.data ?? {};
  return typeof uuid === 'string' && typeof code === 'string' ? { uuid, code } : null;
}

export async function getPairing(uuid: string) {
  const answer = await api().request<unknown>({ method: 'GET', path: `${AUTH_PATH}qr/${uuid}/`, silent: true });
  return { status: answer.status, data: answer.data };
}

export async function deleteV1CoreAuth() {
  await api().request({ method: 'DELETE', path: AUTH_PATH, silent: true });
}

export async function postPinLock() {
  await api().request({ method: 'POST', path: `${AUTH_PATH}pin/lock/`, silent: true });
}
