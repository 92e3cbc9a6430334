// The signed-in user's data ({isAuthenticated, data}) shared by the sign-in pages, the frame, the
// lock screen and the module pages.
import { Store, useStore } from './store';

export interface UserModule {
  uuid?: string;
  name: string;
  base_route: string;
  permissions?: string[];
  menus?: { label: string; path: string }[];
}

export interface UserData {
  username: string;
  display_name?: string;
  email?: string;
  profile_image?: { url?: string } | null;
  has_pin?: boolean;
  locked?: boolean;
  modules?: UserModule[];
  [key: string]: unknown;
}

export interface AuthState {
  isAuthenticated: boolean;
  data: UserData | null;
}

export const authState = new Store<AuthState>({ isAuthenticated: false, data: null });

export const useAuth = () => useStore(authState);

export function setSignedIn(data: UserData) {
  authState.set({ isAuthenticated: true, data });
}

export function setSignedOut() {
  authState.set({ isAuthenticated: false, data: null });
}

export function patchUser(patch: Partial<UserData>) {
  authState.set((s) => (s.data ? { ...s, data: { ...s.data, ...patch } } : s));
}

export const isUserData = (value: unknown): value is UserData =>
  typeof value === 'object' && value !== null && typeof (value as UserData).username === 'string';
