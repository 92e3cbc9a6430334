// What other parts of the app may use of the sign-in feature.
export { Splash } from './components/Splash';
export { LoginPage } from './components/LoginPage';
export { signOut } from './model/session';
export { getV1CoreAuthKey } from './api';
