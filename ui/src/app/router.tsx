import { createBrowserRouter } from 'react-router';
import { LoginPage } from '@/features/auth';
import { NotFound } from '@/features/frame';
import { HomePage } from '@/features/home';
import { ScanningWindowsPage } from '@/features/scanning-windows';
import { ModuleIndex } from './ModuleIndex';
import { RootRedirect, SignedInLayout, SignedOutLayout } from './guards';

// Created only after the splash has finished.
export function createAppRouter() {
  return createBrowserRouter([
    { path: '/', element: <RootRedirect /> },
    { element: <SignedOutLayout />, children: [{ path: '/login', element: <LoginPage /> }] },
    {
      element: <SignedInLayout />,
      children: [
        { path: '/home', element: <HomePage /> },
        { path: '/assessment/digital-evaluation/answer-sheet-scanning-window', element: <ScanningWindowsPage /> },
        { path: '/:module', element: <ModuleIndex /> },
        { path: '*', element: <NotFound /> },
      ],
    },
  ]);
}
