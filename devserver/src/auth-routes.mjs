// Sign-in, session, pairing and PIN lock requests under /v1/core/auth/.
import { randomBytes, randomUUID } from 'node:crypto';
import { cookieValue, fail, HttpError, ok, sendJson } from './http.mjs';

export const SESSION_COOKIE = 'sessionid';

// The signed-in user's data as the UI reads it.
export function userData(user, session) {
  return {
    uuid: user.uuid,
    username: user.username,
    display_name: user.display_name,
    email: user.email,
    profile_image: user.profile_image,
    has_pin: Boolean(user.pin),
    locked: Boolean(session?.locked),
    modules: user.modules,
  };
}

export function currentSession(state, req) {
  const id = cookieValue(req, SESSION_COOKIE);
  const session = id ? state.sessions.get(id) : null;
  if (!session) return null;
  const user = state.users.find((u) => u.username === session.username);
  return user ? { id, session, user } : null;
}

export function requireUser(state, req) {
  const found = currentSession(state, req);
  if (!found) throw new HttpError(401, 'Authentication credentials were not provided.');
  return found;
}

function startSession(state, user) {
  const id = randomBytes(16).toString('hex');
  const session = { username: user.username, locked: false, pinAttemptsLeft: state.settings.pinAttempts };
  state.sessions.set(id, session);
  return { cookie: `${SESSION_COOKIE}=${id}; Path=/; HttpOnly; SameSite=Lax`, session };
}

function checkCaptcha(state, token) {
  if (typeof token !== 'string' || token === '' || state.settings.captcha !== 'accept') {
    throw new HttpError(400, 'Captcha verification failed. Please try again.');
  }
}

function startCodeSession(state, user) {
  const uuid = randomUUID();
  state.codeSessions.set(uuid, { username: user.username, createdAt: Date.now() });
  return uuid;
}

const CODE_SESSION_LIFE_MS = 300000;

export function addAuthRoutes(router, state) {
  router.add('GET', '/v1/core/auth/', ({ req, res }) => {
    const { user, session } = requireUser(state, req);
    ok(res, userData(user, session));
  });

  router.add('DELETE', '/v1/core/auth/', ({ req, res }) => {
    const found = currentSession(state, req);
    if (found) state.sessions.delete(found.id);
    sendJson(res, 200, { message: 'Signed out successfully' }, {
      'Set-Cookie': `${SESSION_COOKIE}=; Path=/; Max-Age=0`,
    });
  });

  router.add('POST', '/v1/core/auth/email_login/', ({ res, body }) => {
    checkCaptcha(state, body.token);
    const email = String(body.email ?? '').trim().toLowerCase();
    const user = state.users.find((u) => u.email.toLowerCase() === email);
    if (!user) return fail(res, 400, 'No account is registered with this email address.');
    ok(res, { uuid: startCodeSession(state, user) }, 'OTP sent to your email');
  });

  router.add('POST', '/v1/core/auth/whatsapp_login/', ({ res, body }) => {
    checkCaptcha(state, body.token);
    const phone = String(body.phone_number ?? '').replace(/[\s-]/g, '');
    const user = state.users.find((u) => u.phone_number === phone);
    if (!user) return fail(res, 400, 'No account is registered with this mobile number.');
    ok(res, { uuid: startCodeSession(state, user) }, 'OTP sent on WhatsApp');
  });

  router.add('POST', '/v1/core/auth/verify_otp/', ({ res, body }) => {
    const codeSession = state.codeSessions.get(body.uuid);
    if (!codeSession || Date.now() - codeSession.createdAt > CODE_SESSION_LIFE_MS) {
      return fail(res, 400, 'OTP session expired. Please request a new OTP.');
    }
    if (String(body.otp_code) !== state.settings.otpCode) return fail(res, 400, 'Invalid OTP.');
    state.codeSessions.delete(body.uuid);
    const user = state.users.find((u) => u.username === codeSession.username);
    const { cookie, session } = startSession(state, user);
    sendJson(res, 200, { data: userData(user, session), message: 'Signed in successfully' }, {
      'Set-Cookie': cookie,
    });
  });

  router.add('POST', '/v1/core/auth/qr/', ({ res, body }) => {
    checkCaptcha(state, body.token);
    const uuid = randomUUID();
    const code = randomBytes(4).toString('hex').toUpperCase();
    state.pairings.set(uuid, { code, createdAt: Date.now(), status: 'pending', username: null });
    ok(res, { uuid, code });
  });

  router.add('GET', '/v1/core/auth/qr/{uuid}/', ({ res, params }) => {
    const pairing = state.pairings.get(params.uuid);
    if (pairing && pairing.status === 'pending' && Date.now() - pairing.createdAt > state.settings.pairingLifeMs) {
      pairing.status = 'expired';
    }
    if (!pairing || pairing.status === 'expired') return fail(res, 410, 'Pairing code expired.');
    if (pairing.status === 'pending') return sendJson(res, 202, { data: { status: 'pending' } });
    state.pairings.delete(params.uuid);
    const user = state.users.find((u) => u.username === pairing.username);
    const { cookie, session } = startSession(state, user);
    sendJson(res, 200, { data: userData(user, session) }, { 'Set-Cookie': cookie });
  });

  // A signed-in user adds this device under Active Sessions → Add Device on the web app.
  router.add('POST', '/v1/core/auth/qr/confirm/', ({ req, res, body }) => {
    const { user } = requireUser(state, req);
    confirmPairing(state, body.code, user.username);
    ok(res, null, 'Device added');
  });

  router.add('PUT', '/v1/core/auth/pin/', ({ req, res, body }) => {
    const { user } = requireUser(state, req);
    if (!/^\d{6}$/.test(String(body.pin ?? ''))) return fail(res, 400, 'PIN must be exactly 6 digits.');
    if (user.pin && body.current_pin !== user.pin) return fail(res, 400, 'The current PIN is wrong.');
    const changed = Boolean(user.pin);
    user.pin = String(body.pin);
    ok(res, null, changed ? 'PIN changed' : 'PIN set');
  });

  router.add('POST', '/v1/core/auth/pin/lock/', ({ req, res }) => {
    const { session } = requireUser(state, req);
    session.locked = true;
    ok(res, { locked: true });
  });

  router.add('POST', '/v1/core/auth/pin/unlock/', ({ req, res, body }) => {
    const { id, session, user } = requireUser(state, req);
    if (user.pin && String(body.pin) === user.pin) {
      session.locked = false;
      session.pinAttemptsLeft = state.settings.pinAttempts;
      return ok(res, { unlocked: true, signed_out: false, attempts_left: session.pinAttemptsLeft });
    }
    session.pinAttemptsLeft -= 1;
    if (session.pinAttemptsLeft <= 0) {
      state.sessions.delete(id);
      return ok(res, { unlocked: false, signed_out: true, attempts_left: 0 });
    }
    ok(res, { unlocked: false, signed_out: false, attempts_left: session.pinAttemptsLeft });
  });

  // As a real server does: the forgotten PIN is cleared and the session ends. After signing in
  // again the user has no PIN and sets a new one.
  router.add('POST', '/v1/core/auth/pin/forgot/', ({ req, res }) => {
    const { id, user } = requireUser(state, req);
    delete user.pin;
    state.sessions.delete(id);
    ok(res, { signed_out: true, pin_cleared: true });
  });
}

export function confirmPairing(state, code, username) {
  const pairing = [...state.pairings.values()].find((p) => p.code === String(code ?? '').toUpperCase());
  if (!pairing || pairing.status !== 'pending') throw new HttpError(400, 'Unknown or expired pairing code.');
  if (!state.users.some((u) => u.username === username)) throw new HttpError(400, 'Unknown user.');
  pairing.status = 'confirmed';
  pairing.username = username;
}
