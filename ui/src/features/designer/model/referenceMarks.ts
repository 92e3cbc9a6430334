// Is the reference scan unmarked? Its page becomes the format's blank page, and the blank-difference
// reader takes whatever ink the blank carries for printing: a candidate's marks left on it would
// hide the same marks on every sheet read later. The page is read with the designed template, as
// the station reads a sheet without a blank page, and every filled bubble is reported.
import { hostCommands, type RunCommand } from '@/platform/commands';
import type { Template } from './types';

export type Command = RunCommand;

export interface FilledField {
  field_id: string;
  columns: number[]; // indices of the columns that have a filled bubble
}

export type MarkCheck = { kind: 'unmarked' } | { kind: 'marked'; fields: FilledField[] } | { kind: 'unreadable'; error: string };

export async function checkReferenceMarks(command: Command, pdfPath: string, template: Template): Promise<MarkCheck> {
  try {
    const result = await hostCommands(command).readSheet(pdfPath, template, null);
    const fields = (result.fields ?? [])
      .map((f) => ({ field_id: f.field_id, columns: f.columns.filter((c) => c.selected_row !== null).map((c) => c.column) }))
      .filter((f) => f.columns.length > 0);
    return fields.length ? { kind: 'marked', fields } : { kind: 'unmarked' };
  } catch (error) {
    return { kind: 'unreadable', error: error instanceof Error ? error.message : String(error) };
  }
}

// One line for the warning: "roll_number (columns 1, 2, 5), paper_id (column 3)", columns from 1.
export function describeFilled(fields: FilledField[]): string {
  return fields
    .map((f) => `${f.field_id} (${f.columns.length === 1 ? 'column' : 'columns'} ${f.columns.map((c) => c + 1).join(', ')})`)
    .join(', ');
}
