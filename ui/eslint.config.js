import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';
import path from 'node:path';

// Layering of src/:
// - a feature may import another feature only through its public entries (features/<name>/index.ts,
//   and features/auth/login.ts, the sign-in page loaded on its own); a test may also import
//   another feature's fakes and fixtures (features/<name>/testing/…), which the app never ships;
// - features, lib and components never import src/app; lib and components never import features;
// - only src/platform/ knows how messages travel (lumoraBridgeCall, __lumoraBridge, /__bridge/).
const SRC = path.resolve(import.meta.dirname, 'src');

function resolveImport(file, source) {
  if (source.startsWith('@/')) return path.join(SRC, source.slice(2));
  if (source.startsWith('.')) return path.resolve(path.dirname(file), source);
  return null;
}

const layering = {
  meta: { type: 'problem', schema: [] },
  create(context) {
    const file = context.filename;
    const rel = path.relative(SRC, file).split(path.sep);
    const area = rel[0];
    const ownFeature = area === 'features' ? rel[1] : null;
    const isTest = /\.test\.tsx?$/.test(file);
    return {
      ImportDeclaration(node) {
        const target = resolveImport(file, node.source.value);
        if (!target) return;
        const parts = path.relative(SRC, target).split(path.sep);
        if (parts[0] === 'app' && area !== 'app' && area !== 'main.tsx') {
          context.report({ node, message: 'Only src/app may import src/app.' });
        }
        if (parts[0] !== 'features') return;
        if (area === 'lib' || area === 'components' || area === 'platform') {
          context.report({ node, message: `src/${area} must not import features.` });
          return;
        }
        const feature = parts[1];
        const inside = parts.slice(2).join('/');
        const testingEntry = isTest && inside.startsWith('testing/');
        if (feature !== ownFeature && !testingEntry && !['', 'index', 'index.ts', 'login'].includes(inside)) {
          context.report({ node, message: `Import features/${feature} through its index, not its insides.` });
        }
      },
    };
  },
};

const transportOnlyInPlatform = [
  'error',
  { selector: "MemberExpression[property.name='webkit']", message: 'Only src/platform knows the bridge transports.' },
  { selector: "MemberExpression[property.name='__lumoraBridge']", message: 'Only src/platform knows the bridge transports.' },
  { selector: "Property[key.name='lumoraBridgeCall']", message: 'Only src/platform knows the bridge transports.' },
  { selector: "Literal[value=/^\\/__bridge\\//]", message: 'Only src/platform knows the bridge transports.' },
];

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  {
    files: ['**/*.{ts,tsx}'],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { 'react-hooks': reactHooks, lumora: { rules: { layering } } },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'warn',
      'lumora/layering': 'error',
      'no-restricted-syntax': transportOnlyInPlatform,
    },
  },
  {
    files: ['src/platform/**'],
    rules: { 'no-restricted-syntax': 'off' },
  },
);
