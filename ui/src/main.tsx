import { createRoot } from 'react-dom/client';
import { App } from '@/app/App';
import { installLinkClickRule } from '@/platform/linkClicks';
import './styles.css';

installLinkClickRule();
createRoot(document.getElementById('root')!).render(<App />);
