// @vitest-environment jsdom
import { describe, expect, test, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import { DesignerModel } from '../model/designer';
import { Designer } from './Designer';

const host = () => ({
  pagePreview: vi.fn(async () => Promise.reject(new Error('no embedded image found on first page'))),
  refineMarkerPoint: vi.fn(async () => null),
  choosePdf: vi.fn(async () => '/scans/photo.pdf'),
});

describe('designer screen', () => {
  test('a stored template without a scan: cards, counts, Save disabled; a PDF without an image fails clearly', { timeout: 60000 }, async () => {
    const model = new DesignerModel(host(), {
      page_width: 1654,
      page_height: 2339,
      fiducials: [{ id: 'tl', x: 190, y: 190, error_zone: 100 }],
      fields: [{ type: 'digit_grid', id: 'roll', columns: 10, rows: 10, bubble_width: 28, top_left: { x: 1, y: 2 }, bottom_right: { x: 3, y: 4 }, labels: null, system_label: 'roll_number' }],
    });
    render(<Designer model={model} onSave={() => {}} />);
    screen.getByText('Select a Scan PDF to Begin');
    screen.getByText('No scan loaded');
    screen.getByText('1 of 1 fiducials placed · 1 of 1 grids mapped');
    screen.getByText('x 190 · y 190');
    screen.getByText('10×10');
    expect(screen.getByRole('button', { name: 'Save' }).hasAttribute('disabled')).toBe(true);
    // Point buttons need a loaded scan.
    expect(screen.getByRole('button', { name: 'Remove Point' }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('button', { name: 'Unset Top Left' }).hasAttribute('disabled')).toBe(true);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Select Scan PDF' })));
    screen.getByText('Failed to load scan: no embedded image found on first page');
    act(() => model.addFiducial());
    screen.getByText('Fiducials (2)');
    expect(screen.getByRole('button', { name: 'Set Point' }).hasAttribute('disabled')).toBe(true);
  });
});
