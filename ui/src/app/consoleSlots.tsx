// What fills the scanning console's slots (see features/console/index.ts). Each feature that
// fills one adds its line here; a slot left out shows the console's placeholder.
import type { ConsoleSlots } from '@/features/console';

export const consoleSlots: ConsoleSlots = {};
