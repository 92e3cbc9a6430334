// Reading one page: the host's reading pipeline (extract, align, decode) over a sheet's PDF, each
// step under the stall notice, with the loop's cancel test between the steps. Filing what it read
// is filing.ts.
import { errorText } from '../reading';
import type { DecodeResult, Template } from '../types';
import type { EngineCore } from './core';
import { watched } from './stall';

// What the host's reading pipeline made of a page: its result, or the error that stopped it.
// (A result of null without an error is filed as rejected all the same.)
export interface PageRead {
  result: DecodeResult | null;
  readError: string | null;
  readCause?: unknown; // what the read failed with: the host's error carries its kind
}

// Takes one sheet through extract, align and decode; null when cancelled on the way.
export async function readPage(
  core: EngineCore,
  pdfPath: string,
  template: Template,
  cancelled: () => boolean,
): Promise<PageRead | null> {
  // Once extract has run, the host keeps the page until scan_decode ends the session: a failed
  // alignment ends it with a decode whose answer nobody needs, so no page stays cached. (A cancelled
  // read leaves its page: the same PDF is read again on Resume, and the host's cache is bounded.)
  let extracted = false;
  const endSession = () =>
    extracted ? core.host.commands.scan_decode({ pdfPath, template, blankPath: null }).catch(() => undefined) : undefined;
  try {
    await watched(core, 'reading', core.host.commands.scan_extract({ pdfPath }));
    extracted = true;
    if (cancelled()) return null;
    await watched(core, 'reading', core.host.commands.scan_align({ pdfPath, template }));
    if (cancelled()) return null;
    extracted = false; // the decode below ends the session whatever it answers
    const result = await watched(
      core,
      'reading',
      core.host.commands.scan_decode({ pdfPath, template, blankPath: core.blankPath }),
    );
    return { result, readError: null };
  } catch (error) {
    void endSession();
    return { result: null, readError: errorText(error), readCause: error };
  }
}
