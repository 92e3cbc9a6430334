export { FormatPoliciesPage } from './components/FormatPoliciesPage';
