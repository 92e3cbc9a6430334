import { ListPage } from '@/components/listPage/ListPage';
import { POLICY_LIST } from '../api';
import { PolicyDrawer } from './PolicyDrawer';

export const FormatPoliciesPage = () => <ListPage title="Answer Sheet Format Policies" listPath={POLICY_LIST} Drawer={PolicyDrawer} />;
