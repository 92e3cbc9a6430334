import { createBrowserRouter } from 'react-router';
import { NotFound } from '@/features/frame';
import { HomePage } from '@/features/home';
import { ModuleIndex } from './ModuleIndex';
import { RootRedirect, SignedInLayout, SignedOutLayout } from './guards';

// Created only after the splash has finished. Pages load as split chunks on first use.
export function createAppRouter() {
  return createBrowserRouter([
    { path: '/', element: <RootRedirect /> },
    {
      element: <SignedOutLayout />,
      children: [{ path: '/login', lazy: async () => ({ Component: (await import('@/features/auth/login')).LoginPage }) }],
    },
    {
      element: <SignedInLayout />,
      children: [
        { path: '/home', element: <HomePage /> },
        {
          path: '/assessment/digital-evaluation/answer-sheet-scanning-window',
          lazy: async () => ({ Component: (await import('@/features/scanning-windows')).ScanningWindowsPage }),
        },
        {
          path: '/assessment/digital-evaluation/answer-sheet-scanning',
          lazy: async () => ({ Component: (await import('./ScanningConsoleRoute')).ScanningConsoleRoute }),
        },
        { path: '/:module', element: <ModuleIndex /> },
        { path: '*', element: <NotFound /> },
      ],
    },
  ]);
}
