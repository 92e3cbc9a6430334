// Notices at the bottom right, 3000 ms each. The server client and the forms talk to this
// interface; the app installs the antd implementation, tests a recording one.
import { notification } from 'antd';

export interface Notices {
  success(text: string): void;
  error(text: string, onClose?: () => void): void;
  // A notice that stays until dismissed (for example "Logging you in...").
  loading(text: string): () => void;
  dismissAll(): void;
}

export const NOTICE_MS = 3000;

let nextKey = 1;

export const antdNotices: Notices = {
  success(text) {
    notification.success({ message: text, placement: 'bottomRight', duration: NOTICE_MS / 1000 });
  },
  error(text, onClose) {
    notification.error({ message: text, placement: 'bottomRight', duration: NOTICE_MS / 1000, onClose });
  },
  loading(text) {
    const key = `loading-${nextKey++}`;
    notification.info({ key, message: text, placement: 'bottomRight', duration: 0 });
    return () => notification.destroy(key);
  },
  dismissAll() {
    notification.destroy();
  },
};

let current: Notices = antdNotices;
export const notices = (): Notices => current;
export const setNotices = (n: Notices) => {
  current = n;
};
