// Reading one page: the host's reading pipeline (extract, align, decode) over a sheet's PDF in one
// host call (scan_decode with `extract`), under the stall notice. Filing what it read is filing.ts.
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
  // The PDF's page count, read with the page when it was asked for (undefined: not asked; null:
  // the host could not count, and pdf_page_count says why).
  pageCount?: number | null;
}

// Takes one sheet through extract, align and decode, with its page count when `pageCount`. The
// host reads the page on one of its workers without keeping it afterwards, so a read the loop no
// longer wants (cancelled, or dropped from the read-ahead) leaves nothing behind; the caller tests
// for that once the answer is in.
export async function readPage(core: EngineCore, pdfPath: string, template: Template, pageCount = false): Promise<PageRead> {
  try {
    const answer = await watched(
      core,
      'reading',
      core.host.commands.scan_decode({ pdfPath, template, blankPath: core.blankPath, extract: true, ...(pageCount && { pageCount }) }),
    );
    const { page_count: count, ...result } = answer;
    return pageCount ? { result, readError: null, pageCount: count ?? null } : { result, readError: null };
  } catch (error) {
    return { result: null, readError: errorText(error), readCause: error };
  }
}
