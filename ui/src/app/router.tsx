import { createBrowserRouter } from 'react-router';
import { NotFound } from '@/features/frame';
import { HomePage } from '@/features/home';
import { ModuleIndex } from './ModuleIndex';
import { RootRedirect, SignedInLayout, SignedOutLayout } from './guards';
import { RouteError } from './RouteError';

// What a layout shows while the first page's split chunk loads (the splash has just ended).
const RouteLoading = () => null;

// Created only after the splash has finished. Pages load as split chunks on first use. A page that
// fails (its chunk did not load, or it threw) shows RouteError inside the frame; the layouts carry
// it too for what fails above the pages.
export function createAppRouter() {
  return createBrowserRouter([
    { path: '/', element: <RootRedirect />, ErrorBoundary: RouteError },
    {
      element: <SignedOutLayout />,
      HydrateFallback: RouteLoading,
      ErrorBoundary: RouteError,
      children: [{ path: '/login', ErrorBoundary: RouteError, lazy: async () => ({ Component: (await import('@/features/auth/login')).LoginPage }) }],
    },
    {
      element: <SignedInLayout />,
      HydrateFallback: RouteLoading,
      ErrorBoundary: RouteError,
      children: [
        { path: '/home', element: <HomePage /> },
        {
          path: '/assessment/digital-evaluation/answer-sheet-scanning-window',
          ErrorBoundary: RouteError,
          lazy: async () => ({ Component: (await import('@/features/scanning-windows')).ScanningWindowsPage }),
        },
        {
          path: '/assessment/digital-evaluation/answer-sheet-format-policy',
          ErrorBoundary: RouteError,
          lazy: async () => ({ Component: (await import('@/features/format-policies')).FormatPoliciesPage }),
        },
        {
          path: '/assessment/digital-evaluation/answer-sheet-scanning',
          ErrorBoundary: RouteError,
          lazy: async () => ({ Component: (await import('./ScanningConsoleRoute')).ScanningConsoleRoute }),
        },
        { path: '/:module', element: <ModuleIndex /> },
        { path: '*', element: <NotFound /> },
      ],
    },
  ]);
}
