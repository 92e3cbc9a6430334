// The export's dependencies on this machine: the shell's save dialog, the host's write_text_file
// for text and the shell's workbook service for bytes, a browser download in browser mode, and the
// app's notices.
import { notices } from '@/lib/notices';
import { commands } from '@/platform/commands';
import { dialogs, writeExportFile } from '@/platform/services';
import { isBrowserMode } from '@/platform/host';
import type { ExportDeps } from './exportFlow';

function browserDownload(fileName: string, contents: string | Uint8Array, mime: string) {
  const url = URL.createObjectURL(new Blob([contents as BlobPart], { type: mime }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  document.body.appendChild(link);
  link.click();
  link.remove();
  window.setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function platformExportDeps(title: string): ExportDeps {
  return {
    browser: isBrowserMode(),
    savePath: (opts) => dialogs.save({ title, ...opts }),
    writeTextFile: async (path, contents) => {
      await commands.write_text_file({ path, contents });
    },
    writeBytesFile: (path, contents) => writeExportFile(path, contents),
    download: browserDownload,
    notify: { success: (text) => notices().success(text), error: (text) => notices().error(text) },
    today: () => new Date(),
  };
}
