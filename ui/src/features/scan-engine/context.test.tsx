// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from 'vitest';
import { cleanup, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { EngineProvider, useEngine } from './context';
import { createScanEngine } from './engine';
import { EXAM, FakeStation, fakeDeps } from './testing/fakeStation';

function Status() {
  const { loopState, formatShortName } = useEngine();
  return <p>{`${loopState} ${formatShortName}`}</p>;
}

afterEach(cleanup); // the screens leave the engine, whose paced re-renders would outlive the test

describe('useEngine', () => {
  test('outside the scanning console it fails with its own text', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Status />)).toThrow('useEngine must be used inside the scanning console');
  });

  test('inside, screens read the shared engine', () => {
    const engine = createScanEngine(fakeDeps(new FakeStation(() => Date.now())), { examSession: EXAM, userName: 'demo', unlocked: true });
    render(
      <QueryClientProvider client={new QueryClient()}>
        <EngineProvider engine={engine} examSession={EXAM} userName="demo" unlocked>
          <Status />
        </EngineProvider>
      </QueryClientProvider>,
    );
    expect(screen.getByText('idle SEM-END')).toBeTruthy();
  });
});
