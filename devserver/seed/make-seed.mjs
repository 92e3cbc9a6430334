// Writes the small hand-made seed sheet format: seed/template.json and seed/blank.png.
// Used until the sheet synthesizer's output is passed to the stand-in with --seed-dir.
// Run: node seed/make-seed.mjs
import { writeFileSync } from 'node:fs';
import { deflateSync } from 'node:zlib';

const width = 600;
const height = 800;
const fiducials = [
  { id: 'tl', x: 40, y: 40, error_zone: 60 },
  { id: 'tr', x: 560, y: 40, error_zone: 60 },
  { id: 'bl', x: 40, y: 760, error_zone: 60 },
];
const template = {
  page_width: width,
  page_height: height,
  fiducials,
  fields: [
    {
      type: 'digit_grid', id: 'roll_number', columns: 6, rows: 10, bubble_width: 16,
      top_left: { x: 120, y: 160 }, bottom_right: { x: 320, y: 520 },
      labels: ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9'], system_label: 'roll_number',
    },
    {
      type: 'digit_grid', id: 'question_paper_id', columns: 3, rows: 10, bubble_width: 16,
      top_left: { x: 400, y: 160 }, bottom_right: { x: 480, y: 520 },
      labels: null, system_label: 'question_paper_id',
    },
  ],
  pages_to_mask: 1,
  total_sheets: null,
  b_copy: null,
};
writeFileSync(new URL('./template.json', import.meta.url), JSON.stringify(template, null, 2) + '\n');

// Grey page: white paper, solid black squares at the fiducials, light rings at the bubbles.
const pixels = Buffer.alloc(width * height, 255);
const fill = (cx, cy, r, value, ring) => {
  for (let y = Math.max(0, cy - r); y <= Math.min(height - 1, cy + r); y++) {
    for (let x = Math.max(0, cx - r); x <= Math.min(width - 1, cx + r); x++) {
      const d = Math.hypot(x - cx, y - cy);
      if (ring ? Math.abs(d - r + 1) < 1 : true) pixels[y * width + x] = value;
    }
  }
};
for (const f of fiducials) fill(f.x, f.y, 14, 0, false);
for (const g of template.fields) {
  const pc = (g.bottom_right.x - g.top_left.x) / (g.columns - 1);
  const pr = (g.bottom_right.y - g.top_left.y) / (g.rows - 1);
  for (let c = 0; c < g.columns; c++)
    for (let r = 0; r < g.rows; r++)
      fill(Math.round(g.top_left.x + c * pc), Math.round(g.top_left.y + r * pr), 8, 150, true);
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4); crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
};
const header = Buffer.alloc(13);
header.writeUInt32BE(width, 0); header.writeUInt32BE(height, 4);
header[8] = 8; header[9] = 0; // 8-bit greyscale
const raw = Buffer.alloc((width + 1) * height);
for (let y = 0; y < height; y++) pixels.copy(raw, y * (width + 1) + 1, y * width, (y + 1) * width);
const png = Buffer.concat([
  Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
  chunk('IHDR', header), chunk('IDAT', deflateSync(raw, { level: 9 })), chunk('IEND', Buffer.alloc(0)),
]);
writeFileSync(new URL('./blank.png', import.meta.url), png);
console.log(`seed: template.json and blank.png (${png.length} bytes)`);
