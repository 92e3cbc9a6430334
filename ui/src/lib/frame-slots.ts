// What a page may put into the app frame: controls in the tab bar (rendered by the page through a
// portal into the frame's element, so they keep the page's context), and whether the navigation
// sidebar is collapsed (the scanning console wants the room).
import { Store, useStore } from './store';

export const tabBarTarget = new Store<HTMLElement | null>(null);
export const useTabBarTarget = () => useStore(tabBarTarget);

export const siderCollapsed = new Store<boolean>(false);
export const useSiderCollapsed = () => useStore(siderCollapsed);
