// Where an item lives, from its folder: output folder / stage / window segment / format segment /
// stem. The record is STEM.bkl and the PDF STEM.pdf inside it; the segments are the path-safe
// short names, which stay the same when the host makes them path-safe again.
export interface ItemPaths {
  stem: string;
  recordPath: string;
  pdfPath: string;
  // The arguments of the host's queue moves.
  move: { outputFolder: string; stem: string; windowShortName: string; formatShortName: string };
}

export function itemPaths(itemDir: string): ItemPaths {
  const parts = itemDir.replace(/\\/g, '/').replace(/\/+$/, '').split('/');
  const dir = parts.join('/');
  const stem = parts[parts.length - 1] ?? '';
  return {
    stem,
    recordPath: `${dir}/${stem}.bkl`,
    pdfPath: `${dir}/${stem}.pdf`,
    move: {
      outputFolder: parts.slice(0, -4).join('/') || (dir.startsWith('/') ? '/' : ''),
      stem,
      windowShortName: parts[parts.length - 3] ?? '',
      formatShortName: parts[parts.length - 2] ?? '',
    },
  };
}
