// The export's dependencies on this machine: the shell's save dialog, the host's write_text_file,
// a browser download in browser mode, and the app's notices.
import { notices } from '@/lib/notices';
import { dialogs } from '@/platform/services';
import { command } from '@/platform/services';
import { isBrowserMode } from '@/platform/host';
import type { ExportDeps } from './exportFlow';

function browserDownload(fileName: string, contents: string) {
  const url = URL.createObjectURL(new Blob([contents], { type: 'text/csv;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  window.setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function platformExportDeps(): ExportDeps {
  return {
    browser: isBrowserMode(),
    savePath: (opts) => dialogs.save({ title: 'Export CSV', ...opts }),
    writeTextFile: async (path, contents) => {
      await command('write_text_file', { path, contents });
    },
    download: browserDownload,
    notify: { success: (text) => notices().success(text), error: (text) => notices().error(text) },
    today: () => new Date(),
  };
}
