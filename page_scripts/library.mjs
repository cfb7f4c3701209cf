// The script library `window.__VELIX__` exactly as the host injects it (page_scripts::api_bundle() joins the same
// scripts the same way), for the page-script tests, the size benchmark and page tests without a host:
//   node page_scripts/library.mjs > velix-library.js
// The scripts are read from this folder, or from NUBO_PAGE_SCRIPTS_DIR when it is set: a build's minified copies
// (build/<preset>/page_scripts/minified), which the page-script tests also run against.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const sourceDir = path.dirname(fileURLToPath(import.meta.url));

/// Where the page scripts are read from: the readable sources, or the folder NUBO_PAGE_SCRIPTS_DIR names.
export const scriptsDir = process.env.NUBO_PAGE_SCRIPTS_DIR
  ? path.resolve(process.env.NUBO_PAGE_SCRIPTS_DIR)
  : sourceDir;

/// The module scripts in the order they run: the page modules of src/builtin/builtins.txt, as the build reads them.
export const libraryModules = readFileSync(path.join(sourceDir, '..', 'src', 'builtin', 'builtins.txt'), 'utf8')
  .split('\n')
  .filter((line) => /^(?:module [a-z_]+|service [a-z_]+ [a-z_]+)$/.test(line))
  .map((line) => line.split(' ').at(-1));

/// A script as embedded: without its header comment lines and its final line break.
export function embeddedText(name) {
  const lines = readFileSync(path.join(scriptsDir, `${name}.js`), 'utf8').split('\n');
  while (lines.length && lines[0].trimStart().startsWith('//')) lines.shift();
  return lines.join('\n').replace(/\n+$/, '');
}

/// The injected text: api_bundle called with every module's function expression.
export function librarySource() {
  return `(${embeddedText('api_bundle')})(${libraryModules.map((name) => `\n${embeddedText(name)},`).join('')}\n);`;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) process.stdout.write(`${librarySource()}\n`);
