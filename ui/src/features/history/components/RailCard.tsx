// One card of the console's rail: a toggle button, dashed for the local copies.
import type { ReactNode } from 'react';

export function RailCard({ selected, dashed, onClick, children }: { selected: boolean; dashed?: boolean; onClick(): void; children: ReactNode }) {
  return (
    <button type="button" className={`rail-card${dashed ? ' rail-card-dashed' : ''}${selected ? ' rail-card-selected' : ''}`} aria-pressed={selected} onClick={onClick}>
      {children}
    </button>
  );
}
