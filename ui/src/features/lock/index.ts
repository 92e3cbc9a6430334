export { LockScreen } from './components/LockScreen';
export { PinDialog } from './components/PinDialog';
export { InactivityWarning } from './components/InactivityWarning';
export { lockStation } from './lockStation';
export { useInactivityLock } from './useInactivityLock';
