import { defineConfig, transformWithEsbuild } from 'vite'
import vue from '@vitejs/plugin-vue'
import { readFileSync, readdirSync } from 'node:fs'
import { resolve } from 'node:path'

const modules = resolve(import.meta.dirname, 'node_modules')

// Puts the libraries the page loads by name into "lib/": taken from the installed packages, and
// qwebchannel.js from the file the build writes out of Qt's own resources.
function pageLibraries() {
  return {
    name: 'page-libraries',
    apply: 'build',
    async generateBundle() {
      const emit = (fileName, source) => this.emitFile({ type: 'asset', fileName, source })
      const qwebchannel = process.env.TAV_QWEBCHANNEL_JS
      if (!qwebchannel)
        this.error('TAV_QWEBCHANNEL_JS names no file: qwebchannel.js comes from the Qt build tool')
      emit('lib/qwebchannel.js', readFileSync(qwebchannel))
      emit('lib/lodash.4.17.21.min.js', readFileSync(`${modules}/lodash/lodash.min.js`))
      emit('lib/echarts.5.4.0.min.js', readFileSync(`${modules}/echarts/dist/echarts.min.js`))
      const decimal = readFileSync(`${modules}/decimal.js/decimal.js`, 'utf8')
      emit('lib/decimal.10.4.3.min.js', (await transformWithEsbuild(decimal, 'decimal.js', { minify: true })).code)
      emit('lib/viewuiplus.1.3.1.min.css', readFileSync(`${modules}/view-ui-plus/dist/styles/viewuiplus.css`))
      const fonts = `${modules}/view-ui-plus/dist/styles/fonts`
      for (const f of readdirSync(fonts))
        emit(`lib/fonts/${f}`, readFileSync(`${fonts}/${f}`))
    },
  }
}

export default defineConfig({
  base: './',
  plugins: [vue(), pageLibraries()],
  build: {
    outDir: process.env.TAV_PAGES_OUT || 'dist',
    emptyOutDir: true,
    assetsDir: 'js',
    chunkSizeWarningLimit: 4000,
    // The shell's WebEngine is Chromium 87.
    target: 'chrome87',
    modulePreload: false,
    rollupOptions: {
      output: {
        entryFileNames: 'js/app.[hash].js',
        chunkFileNames: 'js/[name].[hash].js',
        assetFileNames: (a) => (a.names && a.names.some((n) => n.endsWith('.css')) ? 'css/[name].[hash][extname]' : 'assets/[name].[hash][extname]'),
        manualChunks: (id) => (id.includes('node_modules') ? 'vendor' : undefined),
      },
    },
  },
  test: {
    environment: 'node',
    include: ['test/**/*.test.js'],
  },
})
