import { defineConfig } from 'vitest/config';
import { loadEnv, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { contentSecurityPolicy } from './src/lib/contentSecurityPolicy.ts';

// Writes the build's Content-Security-Policy (from its configuration) beside the other files; the
// host sends it with every one of them.
function policyFile(mode: string): Plugin {
  return {
    name: 'lumora-content-security-policy',
    apply: 'build',
    generateBundle() {
      const env = loadEnv(mode, process.cwd(), 'VITE_');
      const policy = contentSecurityPolicy({
        serverBaseUrl: env.VITE_SERVER_BASE_URL ?? '',
        captcha: env.VITE_CAPTCHA ?? 'test',
        storageOrigins: env.VITE_STORAGE_ORIGINS ?? '',
      });
      this.emitFile({ type: 'asset', fileName: 'content-security-policy.txt', source: policy + '\n' });
    },
  };
}

// The build is embedded in the host: relative-free absolute asset paths, hashed names under
// /assets/, fonts and images copied as they are from public/ (/fonts/, /images/, /svg/).
export default defineConfig(({ mode }) => ({
  plugins: [react(), policyFile(mode)],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    chunkSizeWarningLimit: 2500,
  },
  test: {
    environment: 'node', // files that need a DOM say so with @vitest-environment jsdom
    setupFiles: ['./src/testing/setup.ts'],
    css: false,
  },
}));
