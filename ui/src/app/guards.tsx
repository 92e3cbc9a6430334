// Route guards: "/" picks the side, the signed-out layout keeps signed-in users out, and the
// signed-in layout keeps signed-out users out and decides the current module from the path.
import { useEffect } from 'react';
import { Navigate, Outlet, useLocation } from 'react-router';
import { useAuth } from '@/lib/auth-state';
import { currentModule, moduleForPath } from '@/lib/modules';
import { AppFrame } from '@/features/frame';
import { LockScreen } from '@/features/lock';

export function RootRedirect() {
  const { isAuthenticated } = useAuth();
  return <Navigate to={isAuthenticated ? '/home' : '/login'} replace />;
}

export function SignedOutLayout() {
  const { isAuthenticated } = useAuth();
  if (isAuthenticated) return <Navigate to="/home" replace />;
  return <Outlet />;
}

export function SignedInLayout() {
  const { isAuthenticated, data } = useAuth();
  const location = useLocation();
  const modules = data?.modules ?? [];
  const found = isAuthenticated ? moduleForPath(modules, location.pathname) : null;
  const target = found ?? modules[0] ?? null;

  useEffect(() => {
    currentModule.set(target);
  }, [target]);

  if (!isAuthenticated) return <Navigate to="/login" replace />;
  if (!found && target) return <Navigate to={`/${target.base_route}`} replace />;
  return (
    <AppFrame lockScreen={<LockScreen />}>
      <Outlet />
    </AppFrame>
  );
}
