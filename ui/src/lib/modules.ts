// The module the current page belongs to (it decides the sidebar and the permitted actions).
import type { UserModule } from './auth-state';
import { Store, useStore } from './store';

export const currentModule = new Store<UserModule | null>(null);
export const useCurrentModule = () => useStore(currentModule);

export const firstSegment = (pathname: string) => pathname.split('/').filter(Boolean)[0] ?? '';

// The user's module for a path, or null (the guard then sends the user to the first module).
export function moduleForPath(modules: UserModule[], pathname: string): UserModule | null {
  const segment = firstSegment(pathname);
  return modules.find((m) => m.base_route === segment) ?? null;
}

export const canDo = (module: UserModule | null, action: 'create' | 'update' | 'read' | 'delete') =>
  Boolean(module?.permissions?.includes(action));
