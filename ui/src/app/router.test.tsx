// @vitest-environment jsdom
import { expect, test } from 'vitest';
import type { RouteObject } from 'react-router';
import { createAppRouter } from './router';

// Every page that loads as a split chunk has a fallback for the first render on itself or a
// layout above it; without one the router warns "No `HydrateFallback` element provided" on load.
test('lazy pages have a fallback for the first render', () => {
  const missing: string[] = [];
  const visit = (routes: RouteObject[], covered: boolean) => {
    for (const route of routes) {
      const here = covered || Boolean(route.HydrateFallback || route.hydrateFallbackElement);
      if (route.lazy && !here) missing.push(route.path ?? '(layout)');
      visit(route.children ?? [], here);
    }
  };
  visit(createAppRouter().routes as RouteObject[], false);
  expect(missing).toEqual([]);
});

// A page whose chunk fails to load, or that throws, shows the app's own error page with a retry,
// never the router's developer page: every lazy page has an error boundary of its own (the frame
// stays around it).
test('lazy pages have an error boundary of their own', () => {
  const missing: string[] = [];
  const visit = (routes: RouteObject[]) => {
    for (const route of routes) {
      if (route.lazy && !(route.ErrorBoundary || route.errorElement)) missing.push(route.path ?? '(layout)');
      visit(route.children ?? []);
    }
  };
  visit(createAppRouter().routes as RouteObject[]);
  expect(missing).toEqual([]);
});
