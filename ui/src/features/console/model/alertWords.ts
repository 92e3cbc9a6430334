// The words of the console's alerts. The stop on an error is worded by what stopped it: the operator
// reads what happened and what to do, and the engine's own text below it.
import type { StopKind } from '@/features/scan-engine';

export interface StopAlert {
  title: string;
  advice: string;
}

export function stopAlertOf(kind: StopKind | null, outputFolder: string | null): StopAlert {
  switch (kind) {
    case 'unreadable-pdfs':
      return {
        title: 'Scanning stopped — 3 PDFs in a row could not be read',
        advice: 'They are in Rejected, each with its reason. Check the scanner settings and the template, then press Resume scanning.',
      };
    case 'disk-full':
      return {
        title: 'Scanning stopped — the output disk is full',
        advice: `Free some space on the disk of the output folder${outputFolder ? ` (${outputFolder})` : ''}, then press Resume scanning.`,
      };
    case 'filing':
      return {
        title: 'Scanning stopped — a sheet could not be filed',
        advice: 'Check that the output folder still exists and this computer can write to it, then press Resume scanning.',
      };
    case 'watch-folder':
    default:
      return {
        title: 'Scanning stopped — the watch folder could not be read',
        advice: 'Check that the folder still exists and this computer can open it, then press Resume scanning.',
      };
  }
}

// The offline alert's count: the held and failed copies, which upload once the connection is back.
export function offlineText(waiting: number): string {
  if (waiting === 0) return 'Keep scanning. Sheets read now are saved on this computer and upload on their own when the connection is back.';
  if (waiting === 1) return 'Keep scanning. 1 sheet is saved on this computer and will upload on its own when the connection is back.';
  return `Keep scanning. ${waiting} sheets are saved on this computer and will upload on their own when the connection is back.`;
}
