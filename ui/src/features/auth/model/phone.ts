// Mobile numbers in international form, India by default.
import { getCountryCallingCode, isValidPhoneNumber, parsePhoneNumberFromString, validatePhoneNumberLength, type CountryCode } from 'libphonenumber-js';

export const DEFAULT_COUNTRY: CountryCode = 'IN';
export const COUNTRIES: CountryCode[] = ['IN', 'AE', 'SA', 'QA', 'KW', 'OM', 'BH', 'NP', 'BD', 'LK', 'SG', 'MY', 'GB', 'US', 'CA', 'AU'];

export const dialCodeOf = (country: CountryCode) => `+${getCountryCallingCode(country)}`;

// "IN +91": the country's letters rather than its flag, whose emoji needs a font that a plain
// station does not have (it shows as two empty boxes).
export const countryLabel = (country: CountryCode) => `${country} ${dialCodeOf(country)}`;

// The refusal text for a typed national number, or null when it is a valid number.
export function phoneProblem(national: string, country: CountryCode): string | null {
  const text = national.trim();
  if (text === '') return null; // the required rule speaks for empty fields
  const full = text.startsWith('+') ? text : `${dialCodeOf(country)}${text}`;
  if (validatePhoneNumberLength(full) !== undefined) return 'Phone number length is not valid';
  if (!isValidPhoneNumber(full)) return 'Phone number is not valid';
  return null;
}

// E.164 form sent to the server ("+919876543210").
export function toE164(national: string, country: CountryCode): string {
  const text = national.trim();
  const parsed = parsePhoneNumberFromString(text.startsWith('+') ? text : `${dialCodeOf(country)}${text}`);
  return parsed?.number ?? text;
}
