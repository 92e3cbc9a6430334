// What other parts of the app may use of the sign-in feature.
export { Splash } from './components/Splash';
export { signOut } from './model/session';
export { getV1CoreAuthKey } from './api';
