// The blank page travels to store_blank_page as standard base64 text; the bytes are turned into
// characters 32768 at a time (a spread of a whole page would overflow the call stack).
import { toBase64 } from '@/platform/http';

export const blankPageBase64 = (bytes: Uint8Array): string => toBase64(bytes);
