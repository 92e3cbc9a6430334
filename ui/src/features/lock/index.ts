export { LockScreen } from './components/LockScreen';
