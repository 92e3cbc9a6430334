export { LockScreen } from './components/LockScreen';
export { PinDialog } from './components/PinDialog';
export { InactivityWarning } from './components/InactivityWarning';
export { lockStation, type LockCause } from './lockStation';
export { useInactivityLock } from './useInactivityLock';
