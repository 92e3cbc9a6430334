export { AppFrame } from './components/AppFrame';
export { NotFound } from './components/NotFound';
