import { ConsolePage } from '@/features/console';
import { consoleSlots } from './consoleSlots';

export function ScanningConsoleRoute() {
  return <ConsolePage slots={consoleSlots} />;
}
