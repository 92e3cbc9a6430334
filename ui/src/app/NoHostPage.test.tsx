// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { hostMissing } from '@/platform/host';
import { NoHostPage } from './NoHostPage';

afterEach(cleanup);

test('a page opened without its token finds no host and says which address to open', () => {
  window.history.replaceState(null, '', '/login');
  sessionStorage.clear();
  expect(hostMissing()).toBe(true);
  render(<NoHostPage />);
  expect(screen.getByText('Open the address printed by lumora serve')).toBeTruthy();
  expect(screen.queryByRole('button')).toBeNull(); // nothing that looks like a working sign-in
}, 30_000); // antd's first render in jsdom is slow on a busy machine
