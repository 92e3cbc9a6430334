// Splash timing: step k shows no earlier than k × 1000 ms after start; the splash leaves at least
// 350 ms after the last step and never before 3000 ms.
export const STEP_MS = 1000;
export const EXIT_DELAY_MS = 350;
export const MIN_SPLASH_MS = 3000;

export const stepShowAt = (startedAt: number, k: number, reachedAt: number) => Math.max(reachedAt, startedAt + k * STEP_MS);
export const exitAt = (startedAt: number, lastStepAt: number) => Math.max(lastStepAt + EXIT_DELAY_MS, startedAt + MIN_SPLASH_MS);

export const SPLASH_STEPS = ['Checking for updates', 'Restoring session', 'Connecting to server'] as const;
export const READY_TEXT = 'Ready — opening your dashboard';
export const TAGLINE = 'Institute ERP — admissions, academics, finance and evaluation in one desktop workspace.';
