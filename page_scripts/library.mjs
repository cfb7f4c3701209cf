// The script library `window.__VELIX__` exactly as the host injects it (page_scripts::api_bundle() joins the same
// scripts in the same order), for the page-script tests, the size benchmark and page tests without a host:
//   node page_scripts/library.mjs > velix-library.js
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const scriptsDir = path.dirname(fileURLToPath(import.meta.url));

/// The module scripts in the order their dependencies need; api_bundle.js fixes the order pages see.
export const libraryScripts = [
  'api_bundle',
  'api_core',
  'api_dpi',
  'api_event',
  'api_image',
  'api_app',
  'api_menu',
  'api_mocks',
  'api_path',
  'api_tray',
  'api_window',
];

/// A script as embedded: without its header comment lines and its final line break.
export function embeddedText(name) {
  const lines = readFileSync(path.join(scriptsDir, `${name}.js`), 'utf8').split('\n');
  while (lines.length && lines[0].trimStart().startsWith('//')) lines.shift();
  return lines.join('\n').replace(/\n+$/, '');
}

/// The injected text: each function expression called with no arguments, one per line.
export function librarySource() {
  return libraryScripts.map((name) => `(${embeddedText(name)})();`).join('\n');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) process.stdout.write(`${librarySource()}\n`);
