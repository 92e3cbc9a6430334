// The words of the console's alerts. The stop on an error is worded by what stopped it: the operator
// reads what happened and what to do, and the engine's own text below it.
import type { StopKind } from '@/features/scan-engine';

export interface StopAlert {
  title: string;
  advice: string;
}

// What stopped the loop, as the alert's title ends: "Scanning stopped — {reason}".
export function stopReasonOf(kind: StopKind | null): string {
  switch (kind) {
    case 'unreadable-pdfs':
      return '3 PDFs in a row could not be read';
    case 'disk-full':
      return 'the output disk is full';
    case 'filing':
      return 'a sheet could not be filed';
    case 'watch-folder':
    default:
      return 'the watch folder could not be read';
  }
}

export function stopAlertOf(kind: StopKind | null, outputFolder: string | null): StopAlert {
  return { title: `Scanning stopped — ${stopReasonOf(kind)}`, advice: stopAdviceOf(kind, outputFolder) };
}

function stopAdviceOf(kind: StopKind | null, outputFolder: string | null): string {
  switch (kind) {
    case 'unreadable-pdfs':
      return 'They are in Rejected, each with its reason. Check the scanner settings and the template, then press Resume scanning.';
    case 'disk-full':
      return `Free some space on the disk of the output folder${outputFolder ? ` (${outputFolder})` : ''}, then press Resume scanning.`;
    case 'filing':
      return 'Check that the output folder still exists and this computer can write to it, then press Resume scanning.';
    case 'watch-folder':
    default:
      return 'Check that the folder still exists and this computer can open it, then press Resume scanning.';
  }
}

// The offline alert's count: the held and failed copies, which upload once the connection is back.
export function offlineText(waiting: number): string {
  if (waiting === 0) return 'Keep scanning. Sheets read now are saved on this computer and upload on their own when the connection is back.';
  if (waiting === 1) return 'Keep scanning. 1 sheet is saved on this computer and will upload on its own when the connection is back.';
  return `Keep scanning. ${waiting} sheets are saved on this computer and will upload on their own when the connection is back.`;
}
