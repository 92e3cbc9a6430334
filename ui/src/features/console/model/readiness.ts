// The readiness list shown before the first copy: four rows that must all be fine to scan.
import type { StopKind } from '@/features/scan-engine';
import { stopAlertOf, stopReasonOf } from './alertWords';
import { STATE_TEXT } from './pipeline';
import type { TemplateLike } from './copyTypes';

export interface ReadinessInput {
  sessionName: string | null; // "{format policy name} — {window short name}"
  template: TemplateLike | null;
  inputFolder: string | null;
  outputFolder: string | null;
  folderReachable: boolean | null;
  inFolder: number;
  online: boolean;
}

export interface ReadinessRow {
  key: 'session' | 'template' | 'folders' | 'connection';
  fine: boolean;
  title: string;
  detail: string;
}

export function readinessRows(v: ReadinessInput): ReadinessRow[] {
  const fields = v.template?.fields ?? [];
  const columns = fields.reduce((sum, f) => sum + (Number(f.columns) || 0), 0);
  const foldersSet = Boolean(v.inputFolder && v.outputFolder);
  const unreachable = v.folderReachable === false;
  return [
    v.sessionName
      ? { key: 'session', fine: true, title: 'Exam session selected', detail: v.sessionName }
      : { key: 'session', fine: false, title: 'No exam session selected', detail: 'Pick the question paper you are scanning' },
    fields.length > 0
      ? {
          key: 'template',
          fine: true,
          title: 'Template loaded',
          detail: `${fields.length} ${fields.length === 1 ? 'field' : 'fields'}, ${columns} bubble columns`,
        }
      : { key: 'template', fine: false, title: 'Template not loaded', detail: 'Loads with the exam session' },
    {
      key: 'folders',
      fine: foldersSet && !unreachable,
      title: !foldersSet ? 'Scan folders not set' : unreachable ? "Watch folder can't be opened" : 'Watch folder reachable',
      detail: foldersSet
        ? `${v.inputFolder} · ${v.inFolder} ${v.inFolder === 1 ? 'PDF' : 'PDFs'} waiting`
        : 'Set them from "Scan folders"',
    },
    v.online
      ? { key: 'connection', fine: true, title: 'Connected', detail: 'Uploads go straight to evaluation' }
      : { key: 'connection', fine: false, title: 'No connection', detail: 'You can still scan; uploads wait for the connection' },
  ];
}

// The loop's stop on a fault, as the readiness list needs it (`kind` null when the engine did not say).
export interface ReadinessStop {
  kind: StopKind | null;
}

export interface ReadinessView {
  ready: boolean;
  heading: string;
  text: string;
  rows: ReadinessRow[];
}

// The list's heading and line over its rows. A loop stopped on a fault is not ready whatever the rows
// say (a full disk leaves all four fine): it says so as the state line does, and why and what to do in
// the stop alert's words (not its title again, which the alert above already shows).
export function readinessView(v: ReadinessInput, stop: ReadinessStop | null): ReadinessView {
  const rows = readinessRows(v);
  if (stop) {
    const reason = stopReasonOf(stop.kind);
    const text = `${reason.charAt(0).toUpperCase()}${reason.slice(1)}. ${stopAlertOf(stop.kind, v.outputFolder).advice}`;
    return { ready: false, heading: STATE_TEXT.error.line, text, rows };
  }
  return rows.every((r) => r.fine)
    ? { ready: true, heading: 'Ready to scan', text: 'Everything checks out. Press Start scanning, then drop PDFs into the folder.', rows }
    : { ready: false, heading: 'Almost ready', text: 'Sort out the items marked below, then press Start scanning.', rows };
}
