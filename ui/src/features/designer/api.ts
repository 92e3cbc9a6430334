// The host commands the designer uses, and the file choice (a typed path in browser mode).
import { commands, runOverBridge } from '@/platform/commands';
import { choosePath } from '@/platform/dialogs';
import type { DesignerHost } from './model/designer';

// One preview request per path; a failed one is forgotten so that choosing the file again retries.
const previews = new Map<string, Promise<string>>();

export function pagePreview(pdfPath: string): Promise<string> {
  let p = previews.get(pdfPath);
  if (!p) {
    p = commands.get_page_preview({ pdfPath });
    previews.set(pdfPath, p);
    p.catch(() => previews.delete(pdfPath));
  }
  return p;
}

export const designerHost: DesignerHost = {
  pagePreview,
  refineMarkerPoint: (args) => commands.refine_marker_point(args),
  choosePdf: () => choosePath({ title: 'Select Scan PDF', filters: [{ name: 'PDF', extensions: ['pdf'] }] }),
};

export const hostCommand = runOverBridge;
