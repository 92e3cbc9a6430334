// Which accepted sheets are audited: a keyed draw, one in N on average. The draw is HMAC-SHA-256
// of the sheet's key (its file name and scanning time) under a secret seed of the exam session,
// read as a number in [0, 1): a sheet is audited when that number is below 1/N. The same seed, key
// and N always give the same answer, so anyone holding the record can check the choice; nobody
// can pick which sheets are audited without the seed, so the operator can't steer the sample.
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';

// The number of hex digits kept of the hash: 52 bits, exact in a double.
const DRAW_DIGITS = 13;
const DRAW_RANGE = 2 ** (DRAW_DIGITS * 4);

export const DEFAULT_AUDIT_EVERY = 50;
export const DEFAULT_ALERT_BOUND = 0.01;

export interface AuditDraw {
  every: number; // N of "1 in N"
  seed: string; // hex
  key: string;
  draw: string; // the first 52 bits of the hash, hex
  audited: boolean;
}

// A fresh seed for an exam session: 32 random bytes as hex.
export function newAuditSeed(random: (bytes: Uint8Array) => Uint8Array = (b) => crypto.getRandomValues(b)): string {
  return bytesToHex(random(new Uint8Array(32)));
}

// What names a sheet to the draw: its file name as dropped and its scanning time.
export const auditKeyOf = (fileName: string, scannedAt: string) => `${fileName}|${scannedAt}`;

// The draw of one sheet; null when auditing is off (N below 1) or the seed is not hex.
export function drawAudit(seed: string, key: string, every: number): AuditDraw | null {
  if (!Number.isInteger(every) || every < 1 || !/^(?:[0-9a-f]{2})+$/i.test(seed)) return null;
  const hash = bytesToHex(hmac(sha256, hexToBytes(seed), utf8ToBytes(key)));
  const draw = hash.slice(0, DRAW_DIGITS);
  return { every, seed, key, draw, audited: parseInt(draw, 16) / DRAW_RANGE < 1 / every };
}

// The record keys of a draw, as text (the record's added keys are all text). `audit_state` is
// written only for a sheet drawn, as "waiting"; the audit later sets it to its outcome.
export function auditRecordKeys(draw: AuditDraw): Record<string, string> {
  return {
    audit_every: String(draw.every),
    audit_seed: draw.seed,
    audit_key: draw.key,
    audit_draw: draw.draw,
    ...(draw.audited ? { audit_state: 'waiting' } : {}),
  };
}
