// Why the user was signed out, when the app did it (not the user's own "Sign out"): the sign-in
// page shows it until the next sign-in, so that being sent back there is never without a word.
let note: string | null = null;

export const SIGN_OUT_NOTES = {
  tooManyPins: 'You were signed out after too many wrong PINs. Sign in again to continue.',
  pinCleared: 'Your unlock PIN was cleared. Sign in again, then set a new PIN.',
  pinNotCleared: "You were signed out, but your PIN couldn't be cleared (no connection). Sign in again and unlock with your PIN.",
} as const;

export function setSignOutNote(text: string | null) {
  note = text;
}

// The note stays until the next sign-in, which clears it.
export const signOutNote = (): string | null => note;
