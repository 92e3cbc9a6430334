import { api } from '@/lib/api/client';

export interface UnlockAnswer {
  unlocked: boolean;
  signed_out: boolean;
  attempts_left: number;
}

// No notices: the lock screen words every outcome itself.
export async function postPinUnlock(pin: string): Promise<UnlockAnswer | null> {
  const answer = await api().request<UnlockAnswer | null>({ method: 'POST', path: '/v1/core/auth/pin/unlock/', body: { pin }, silent: true });
  return answer.data ?? null;
}

export async function postPinForgot(): Promise<boolean> {
  try {
    await api().request({ method: 'POST', path: '/v1/core/auth/pin/forgot/', silent: true });
    return true;
  } catch {
    return false;
  }
}

// Locking works without the server: a failed request only loses the server's side of it.
export async function postPinLock(): Promise<void> {
  try {
    await api().request({ method: 'POST', path: '/v1/core/auth/pin/lock/', silent: true });
  } catch {
    // ignored on purpose
  }
}

// Sets the first PIN (currentPin null) or changes it. Errors show the client's notices.
export async function putPin(pin: string, currentPin: string | null): Promise<void> {
  await api().request({ method: 'PUT', path: '/v1/core/auth/pin/', body: { pin, current_pin: currentPin } });
}
