import { ListPage } from '@/components/listPage/ListPage';
import { WINDOW_LIST } from '../api';
import { WindowDrawer } from './WindowDrawer';

export const ScanningWindowsPage = () => <ListPage title="Answer Sheet Scanning Windows" listPath={WINDOW_LIST} Drawer={WindowDrawer} />;
