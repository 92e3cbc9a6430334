// PDFs a scanner should not produce but an exam cell meets: text only, a page image in a format the
// station does not decode (JPEG 2000), a blank white page, and a password-protected scan (qpdf). Each is a
// one-page PDF written by hand, so that the reading commands meet exactly that fault.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

function onePagePdf(resources, content, extra = []) {
  const objects = [
    Buffer.from('<< /Type /Catalog /Pages 2 0 R >>'),
    Buffer.from('<< /Type /Pages /Kids [3 0 R] /Count 1 >>'),
    Buffer.from(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources ${resources} >>`),
    Buffer.concat([Buffer.from(`<< /Length ${content.length} >>\nstream\n`), Buffer.from(content), Buffer.from('\nendstream')]),
    ...extra,
  ];
  const parts = [Buffer.from('%PDF-1.4\n')];
  const offsets = [];
  let size = parts[0].length;
  objects.forEach((body, i) => {
    const chunk = Buffer.concat([Buffer.from(`${i + 1} 0 obj\n`), body, Buffer.from('\nendobj\n')]);
    offsets.push(size);
    size += chunk.length;
    parts.push(chunk);
  });
  const xref = [`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`, ...offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`)];
  parts.push(Buffer.from(`${xref.join('')}trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${size}\n%%EOF\n`));
  return Buffer.concat(parts);
}

const imageObject = (dict, data) => Buffer.concat([Buffer.from(`${dict} /Length ${data.length} >>\nstream\n`), data, Buffer.from('\nendstream')]);
const DRAW_IMAGE = 'q 612 0 0 792 0 0 cm /Im1 Do Q';

export function textOnlyPdf(path) {
  writeFileSync(path, onePagePdf('<< /Font << /F1 5 0 R >> >>', 'BT /F1 24 Tf 72 720 Td (Answer sheet) Tj ET', [
    Buffer.from('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'),
  ]));
}

// A page whose image is JPEG 2000-coded (a format some scanners offer, which the station does not read).
export function jpeg2000Pdf(path) {
  const dict = '<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /JPXDecode';
  writeFileSync(path, onePagePdf('<< /XObject << /Im1 5 0 R >> >>', DRAW_IMAGE, [imageObject(dict, Buffer.alloc(100))]));
}

// A scan of an empty white page: readable, but without a corner mark.
export function whitePagePdf(path) {
  const [w, h] = [850, 1100];
  const dict = `<< /Type /XObject /Subtype /Image /Width ${w} /Height ${h} /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode`;
  writeFileSync(path, onePagePdf('<< /XObject << /Im1 5 0 R >> >>', DRAW_IMAGE, [imageObject(dict, deflateSync(Buffer.alloc(w * h, 0xff)))]));
}

// A copy of a real scan that opens only with a password.
export function passwordPdf(source, path) {
  execFileSync('qpdf', ['--encrypt', 'exam', 'cell', '256', '--', source, path]);
}
