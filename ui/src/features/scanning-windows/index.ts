export { ScanningWindowsPage } from './components/ScanningWindowsPage';
