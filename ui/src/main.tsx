import { createRoot } from 'react-dom/client';
import { App } from '@/app/App';
import { NoHostPage } from '@/app/NoHostPage';
import { hostMissing } from '@/platform/host';
import { installLinkClickRule } from '@/platform/linkClicks';
import './styles.css';

installLinkClickRule();
createRoot(document.getElementById('root')!).render(hostMissing() ? <NoHostPage /> : <App />);
