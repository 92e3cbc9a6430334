// The sign-in page, loaded on its own (the QR code and phone number libraries come with it).
export { LoginPage } from './components/LoginPage';
