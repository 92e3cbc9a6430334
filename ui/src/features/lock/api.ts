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
