import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';

// The build is embedded in the host: relative-free absolute asset paths, hashed names under
// /assets/, fonts and images copied as they are from public/ (/fonts/, /images/, /svg/).
export default defineConfig({
  plugins: [react()],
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
});
