import { describe, expect, it } from 'vitest';
import { routeErrorText } from './routeError';

describe('route errors', () => {
  it.each([
    [new TypeError('Failed to fetch dynamically imported module: http://127.0.0.1:1/assets/index-abc.js'), "This page couldn't be loaded"],
    [new TypeError('Importing a module script failed.'), "This page couldn't be loaded"],
    [new Error("Cannot read properties of undefined (reading 'map')"), 'Something went wrong on this page'],
    ['a thrown text', 'Something went wrong on this page'],
    [{ status: 500 }, 'Something went wrong on this page'],
  ])('%s', (error, title) => expect(routeErrorText(error).title).toBe(title));
});
