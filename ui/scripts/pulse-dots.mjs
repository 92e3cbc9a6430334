// Writes the console's pulsing state dots: animated PNGs (APNG) of a round dot, full for 3.5 s,
// then at 45 % for 0.7 s, looping. The web view swaps an animated image's frames by itself: a
// pulse with no script timer and no page work (stepping the dot's opacity from a timer cost the
// web view a style, layout and commit pass at every step, a large share of an idle station's CPU).
//
//   node scripts/pulse-dots.mjs   (from ui/; rewrites src/features/console/images/pulse-*.png)
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';

const SIZE = 20; // drawn at 10 CSS pixels: sharp on a screen of two device pixels per CSS pixel
const FRAMES = [
  { alpha: 1, ms: 3500 },
  { alpha: 0.45, ms: 700 },
];
// The colours of the console's running states (console.css).
const DOTS = { green: '16a34a', purple: '7c3aed' };

function chunk(type, data) {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body) >>> 0);
  return Buffer.concat([head, body, crc]);
}

// RGBA rows of a dot of `rgb` at `alpha`, its edge antialiased by the pixel's coverage.
function dotPixels(rgb, alpha) {
  const rows = [];
  const centre = (SIZE - 1) / 2;
  for (let y = 0; y < SIZE; y++) {
    const row = Buffer.alloc(1 + SIZE * 4); // filter byte 0: none
    for (let x = 0; x < SIZE; x++) {
      const coverage = Math.max(0, Math.min(1, SIZE / 2 - Math.hypot(x - centre, y - centre) + 0.5));
      row.set([...rgb, Math.round(255 * alpha * coverage)], 1 + x * 4);
    }
    rows.push(row);
  }
  return deflateSync(Buffer.concat(rows), { level: 9 });
}

function u32s(...values) {
  const b = Buffer.alloc(values.length * 4);
  values.forEach((v, i) => b.writeUInt32BE(v, i * 4));
  return b;
}

function animatedDot(hex) {
  const rgb = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const ihdr = Buffer.concat([u32s(SIZE, SIZE), Buffer.from([8, 6, 0, 0, 0])]); // 8-bit RGBA
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr), chunk('acTL', u32s(FRAMES.length, 0))];
  let sequence = 0;
  FRAMES.forEach(({ alpha, ms }, i) => {
    // Frame control: sequence, size, offset 0,0, delay ms/1000, no disposal, no blending.
    const delay = Buffer.alloc(6);
    delay.writeUInt16BE(ms, 0);
    delay.writeUInt16BE(1000, 2);
    parts.push(chunk('fcTL', Buffer.concat([u32s(sequence++, SIZE, SIZE, 0, 0), delay])));
    const pixels = dotPixels(rgb, alpha);
    // The first frame is the still image of viewers without animation.
    parts.push(i === 0 ? chunk('IDAT', pixels) : chunk('fdAT', Buffer.concat([u32s(sequence++), pixels])));
  });
  parts.push(chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

const out = join(dirname(fileURLToPath(import.meta.url)), '../src/features/console/images');
for (const [name, hex] of Object.entries(DOTS)) writeFileSync(join(out, `pulse-${name}.png`), animatedDot(hex));
