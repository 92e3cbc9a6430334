// What the scanning window drawer shows while it opens an existing window: the form only once the
// window's details arrived; an unknown window or an unreachable server gives its error and no form
// (an empty "Update" form would invite overwriting the window with blanks).
import { ApiError, NetworkError, OFFLINE_NOTICE } from '@/lib/api/client';
import type { WindowDetail } from '../api';

export type WindowLoad =
  | { kind: 'loading' }
  | { kind: 'loaded'; detail: WindowDetail }
  | { kind: 'failed'; message: string };

export const NOT_FOUND = 'This scanning window was not found. It may have been removed.';
export const UNREADABLE = 'The scanning window could not be loaded.';

function failureText(error: unknown): string {
  if (error instanceof NetworkError) return OFFLINE_NOTICE;
  if (error instanceof ApiError && error.status === 404) return NOT_FOUND;
  if (error instanceof ApiError && error.message) return error.message;
  return UNREADABLE;
}

const isDetail = (value: unknown): value is WindowDetail => {
  const v = value as Partial<WindowDetail> | null | undefined;
  return Boolean(v) && typeof v === 'object' && Array.isArray(v!.format_policies) && Array.isArray(v!.allocations);
};

export async function loadWindow(uuid: string, get: (uuid: string) => Promise<unknown>): Promise<WindowLoad> {
  try {
    const detail = await get(uuid);
    return isDetail(detail) ? { kind: 'loaded', detail } : { kind: 'failed', message: UNREADABLE };
  } catch (error) {
    return { kind: 'failed', message: failureText(error) };
  }
}
