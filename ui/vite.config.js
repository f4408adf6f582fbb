// Build of the page into dist/spa (the CMake build gives a folder of its own with --outDir):
// one main module with the framework and the start-up list, a chunk for each page, the
// layout, each start-up step and each language pack, and every asset (fonts included) as a
// file of its own under "assets/" with an eight-digit hexadecimal content hash in its name;
// the code interpreter's Python runtime under "pyodide/" and its worker script at
// "webworker.js". Every address is relative to the page's own, so the page works under any
// path: the headless front end serves it under a path that carries the launch token.
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { PRODUCT_INTRODUCTION, PRODUCT_NAME } from './src/product.js'
import { drawingDocument } from './vite/drawingDocument.js'
import { pyodideFiles } from './vite/pyodideFiles.js'
import { quasarImports } from './vite/quasarImports.js'

const productText = {
  name: 'product-text',
  transformIndexHtml: (html) =>
    html.replaceAll('%PRODUCT_NAME%', PRODUCT_NAME).replaceAll('%PRODUCT_INTRODUCTION%', PRODUCT_INTRODUCTION),
}

export default defineConfig({
  base: './',
  plugins: [vue(), quasarImports(), drawingDocument(), productText, pyodideFiles()],
  define: {
    __VUE_OPTIONS_API__: 'true',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
    __VUE_I18N_FULL_INSTALL__: 'true',
    __VUE_I18N_LEGACY_API__: 'false',
    __INTLIFY_PROD_DEVTOOLS__: 'false',
    __INTLIFY_JIT_COMPILATION__: 'true',
    __INTLIFY_DROP_MESSAGE_COMPILER__: 'false',
  },
  build: {
    outDir: 'dist/spa',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    rolldownOptions: {
      output: {
        hashCharacters: 'hex',
        entryFileNames: 'assets/[name].[hash:8].js',
        chunkFileNames: 'assets/[name].[hash:8].js',
        assetFileNames: 'assets/[name].[hash:8][extname]',
      },
    },
  },
})
