import { expect, test } from 'vitest';
import { refusalText } from './refusal';

test.each<[string, unknown, string | null]>([
  ['a text', { error: 'Roll number not in this exam' }, 'Roll number not in this exam'],
  ['an empty text', { error: '  ' }, null],
  ['field lists', { error: { roll_number: ['Unknown roll number', 'Too short'], booklet: ['Required'] } },
    'roll_number: Unknown roll number; roll_number: Too short; booklet: Required'],
  ['non_field_errors add no path', { error: { non_field_errors: ['Sheet already registered'] } }, 'Sheet already registered'],
  ['nested keys joined by "."', { error: { parsed_data: { fields: { roll: ['Bad value'] }, non_field_errors: ['Whole'] } } },
    'parsed_data.fields.roll: Bad value; parsed_data: Whole'],
  ['a list of texts and objects', { error: ['First', { x: ['Second'] }, [['Third']]] }, 'First; x: Second; Third'],
  ['list entries keep the parent path', { error: { a: [{ b: 'deep' }, 'flat'] } }, 'a.b: deep; a: flat'],
  ['other values are skipped', { error: { a: 3, b: null, c: true, d: ['kept'] } }, 'd: kept'],
  ['nothing inside', { error: { a: [] } }, null],
  ['a number', { error: 409 }, null],
  ['no error key', { detail: 'x' }, null],
  ['no body', null, null],
])('%s', (_, body, text) => {
  expect(refusalText(body)).toBe(text);
});
