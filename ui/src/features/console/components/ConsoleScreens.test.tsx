// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createScanEngine, EngineProvider } from '@/features/scan-engine';
import * as engineTesting from '@/features/scan-engine/testing/fakeStation';
import type { ConsoleNav } from '../slots';
import { ConsoleAlerts } from './ConsoleAlerts';
import { PipelinePanel } from './PipelinePanel';
import { ScanFeed } from './ScanFeed';
import { startBlockedReason } from './TabBarControls';

const nav: ConsoleNav = {
  openCopy: vi.fn(),
  openDrawer: vi.fn(),
  closeDrawer: vi.fn(),
  showHistory: vi.fn(),
  showConsole: vi.fn(),
  viewCopy: vi.fn(),
};

function station(screens: 'alerts' | 'feed' = 'alerts') {
  const fake = new engineTesting.FakeStation(() => Date.now());
  fake.store.set('scan-folders.json', { input_folder: '/in', output_folder: '/out', pause_on_review: true });
  const engine = createScanEngine(engineTesting.fakeDeps(fake), { examSession: engineTesting.EXAM, userName: 'demo', unlocked: true });
  render(
    <QueryClientProvider client={new QueryClient()}>
      <EngineProvider engine={engine} examSession={engineTesting.EXAM} userName="demo" unlocked>
        {screens === 'alerts' ? (
          <>
            <ConsoleAlerts nav={nav} />
            <PipelinePanel nav={nav} onSelect={() => {}} />
          </>
        ) : (
          <ScanFeed nav={nav} uncategorized={false} filter="all" setFilter={() => {}} selectedStem={null} setSelectedStem={() => {}} />
        )}
      </EngineProvider>
    </QueryClientProvider>,
  );
  return { fake, engine };
}

describe('console screens on the engine', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  test('three unreadable PDFs: the stop alert is titled for them and shows the engine’s own reason', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-12-15T04:00:00Z') });
    const { fake, engine } = station();
    for (const name of ['junk-1.pdf', 'junk-2.pdf', 'junk-3.pdf']) fake.drop(name, { ageMs: 5000 });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
      engine.start();
      await vi.advanceTimersByTimeAsync(3000);
    });
    expect(screen.getByText('Scanning stopped — 3 PDFs in a row could not be read')).toBeTruthy();
    expect(screen.queryByText(/watch folder could not be read/)).toBeNull();
    expect(screen.getByTestId('stop-error').textContent).toBe(
      '3 PDFs in a row could not be read, so scanning stopped. Check the scanner settings and the template, then start again.',
    );
    expect(screen.getByTestId('console-state').textContent).toContain('Stopped');
    expect(screen.getByRole('button', { name: /Rejected/ }).textContent).toContain('3');
  }, 60_000);

  test('a new row is highlighted for a moment, also when more rows arrive meanwhile', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-12-15T04:00:00Z') });
    const { fake, engine } = station('feed');
    const freshRows = () => document.querySelectorAll('.feed-table tr.fresh').length;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(100);
      engine.start();
      fake.drop('first.pdf');
      await vi.advanceTimersByTimeAsync(700);
    });
    expect(document.querySelectorAll('.feed-table tbody tr').length).toBe(1);
    expect(freshRows()).toBe(1);
    // A second sheet lands before the first one's highlight has ended.
    await act(async () => {
      fake.drop('second.pdf');
      fake.emit({ input: true, output: true });
      await vi.advanceTimersByTimeAsync(700);
    });
    expect(document.querySelectorAll('.feed-table tbody tr').length).toBe(2);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(freshRows()).toBe(0);
  }, 60_000);

  test.each([
    [{ hasFormat: false, foldersConfigured: false, hasPin: false }, 'Select an exam session first'],
    [{ hasFormat: true, foldersConfigured: false, hasPin: false }, 'Set your scan folders first'],
    [{ hasFormat: true, foldersConfigured: true, hasPin: false }, 'Set your unlock PIN first'],
    [{ hasFormat: true, foldersConfigured: true, hasPin: true }, null],
  ])('Start blocked by %o: %s', (v, reason) => expect(startBlockedReason(v)).toBe(reason));
});
