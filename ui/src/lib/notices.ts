// Notices at the bottom right, 3000 ms each. The server client and the forms talk to this
// interface; the app binds antd's notification instance (from <App>, which works with React 19
// where antd's static methods do not), tests use a recording implementation.
import type { NotificationInstance } from 'antd/es/notification/interface';

export interface Notices {
  success(text: string): void;
  error(text: string, onClose?: () => void): void;
  // A notice that stays until dismissed (for example "Logging you in...").
  loading(text: string): () => void;
  dismissAll(): void;
}

export const NOTICE_MS = 3000;

let instance: NotificationInstance | null = null;
let nextKey = 1;

export function bindNotificationInstance(api: NotificationInstance) {
  instance = api;
}

export const antdNotices: Notices = {
  success(text) {
    instance?.success({ message: text, placement: 'bottomRight', duration: NOTICE_MS / 1000 });
  },
  error(text, onClose) {
    if (!instance) return onClose?.();
    instance.error({ message: text, placement: 'bottomRight', duration: NOTICE_MS / 1000, onClose });
  },
  loading(text) {
    const key = `loading-${nextKey++}`;
    instance?.info({ key, message: text, placement: 'bottomRight', duration: 0 });
    return () => instance?.destroy(key);
  },
  dismissAll() {
    instance?.destroy();
  },
};

let current: Notices = antdNotices;
// The notices in force; callers ask each time, so a replacement takes effect everywhere.
export const notices = (): Notices => current;
export const setNotices = (n: Notices) => {
  current = n;
};
// Forwards to whatever notices are in force when a notice is shown.
export const liveNotices: Notices = {
  success: (t) => current.success(t),
  error: (t, c) => current.error(t, c),
  loading: (t) => current.loading(t),
  dismissAll: () => current.dismissAll(),
};
