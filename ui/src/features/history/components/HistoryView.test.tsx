// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createScanEngine, EngineProvider } from '@/features/scan-engine';
import * as engineTesting from '@/features/scan-engine/testing/fakeStation';
import type { ConsoleNav } from '@/features/console';
import { HistoryView } from './HistoryView';

const nav: ConsoleNav = { openCopy: vi.fn(), openDrawer: vi.fn(), closeDrawer: vi.fn(), showHistory: vi.fn(), showConsole: vi.fn(), viewCopy: vi.fn() };
const { EXAM, decodeResult } = engineTesting;

// A station whose output folder holds `n` uploaded copies (one a minute) and one in review.
async function historyOf(n: number) {
  const fake = new engineTesting.FakeStation(() => Date.now());
  fake.store.set('scan-folders.json', { input_folder: '/in', output_folder: '/out', pause_on_review: true });
  for (let i = 0; i < n; i += 1) {
    const at = new Date(Date.parse('2026-12-15T09:00:00.000Z') + i * 60_000).toISOString();
    fake.item(`c${i}_x`, 'completed', { scanning_window_format: EXAM.uuid, scanned_at: at, scanned_by: 'demo', result: decodeResult(false, String(1000 + i)) });
  }
  fake.item('fix_x', 'pending', { scanning_window_format: EXAM.uuid, scanned_at: '2026-12-15T10:30:00.000Z', scanned_by: 'demo', result: decodeResult(true, '12_4') });
  const engine = createScanEngine(engineTesting.fakeDeps(fake), { examSession: EXAM, userName: 'demo', unlocked: true });
  render(
    <QueryClientProvider client={new QueryClient()}>
      <EngineProvider engine={engine} examSession={EXAM} userName="demo" unlocked>
        <HistoryView nav={nav} />
      </EngineProvider>
    </QueryClientProvider>,
  );
  await act(async () => {
    await engine.open();
  });
  return engine;
}

describe('scan history view', () => {
  afterEach(() => cleanup());

  test('shows 50 rows, loads older, filters, searches and offers Fix for a copy in review', async () => {
    await historyOf(51);
    expect(screen.getByText('Scan history')).toBeTruthy();
    expect(screen.getByText('Every copy of Semester End Answer Sheet scanned on this computer, newest first.')).toBeTruthy();
    expect(await screen.findByText('Showing 50 of 52 copies')).toBeTruthy(); // the screens render the engine's changes within 100 ms
    fireEvent.click(screen.getByText('Load older'));
    expect(screen.getByText('Showing 52 of 52 copies')).toBeTruthy();
    expect(screen.queryByText('Load older')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: /Needs review/ }));
    expect(screen.getByText('Showing 1 of 1 copy')).toBeTruthy();
    fireEvent.click(screen.getByText('Fix'));
    expect(nav.openCopy).toHaveBeenCalledWith(expect.objectContaining({ stem: 'fix_x' }));

    fireEvent.click(screen.getByRole('button', { name: /All/ }));
    fireEvent.change(screen.getByPlaceholderText('Search file or ID'), { target: { value: '1050' } });
    expect(screen.getByText('Showing 1 of 1 copy')).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText('Search file or ID'), { target: { value: 'nothing like it' } });
    expect(screen.getByText('No copies match this search or filter.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Export CSV' }).hasAttribute('disabled')).toBe(true);
  }, 60_000);

  test('without copies says so', async () => {
    const fake = new engineTesting.FakeStation(() => Date.now());
    fake.store.set('scan-folders.json', { input_folder: '/in', output_folder: '/out', pause_on_review: true });
    const engine = createScanEngine(engineTesting.fakeDeps(fake), { examSession: EXAM, userName: 'demo', unlocked: true });
    render(
      <QueryClientProvider client={new QueryClient()}>
        <EngineProvider engine={engine} examSession={EXAM} userName="demo" unlocked>
          <HistoryView nav={nav} />
        </EngineProvider>
      </QueryClientProvider>,
    );
    await act(async () => {
      await engine.open();
    });
    expect(await screen.findByText('No copies scanned yet')).toBeTruthy();
  });
});
