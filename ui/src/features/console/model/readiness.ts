// The readiness list shown before the first copy: four rows that must all be fine to scan.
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
