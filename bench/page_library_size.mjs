// Injection cost of the script library `window.__VELIX__`: the bytes the host injects into every document (per
// module script, with their comment lines and gzip size for reference; then all the page scripts of a document) and
// the time Node takes to compile and run them in a fresh page. Figures only, no limits:
//   node bench/page_library_size.mjs [runs]
// With NUBO_PAGE_SCRIPTS_DIR=build/<preset>/page_scripts/minified it measures a build's minified scripts.
import { performance } from 'node:perf_hooks';
import { gzipSync } from 'node:zlib';

import { embeddedText, libraryModules, librarySource } from '../page_scripts/library.mjs';

const runs = Number(process.argv[2] || 200);
const bytes = (text) => Buffer.byteLength(text, 'utf8');
const commentBytes = (text) =>
  text
    .split('\n')
    .filter((line) => line.trimStart().startsWith('//'))
    .reduce((sum, line) => sum + bytes(line) + 1, 0);

const source = librarySource();
console.log('script            bytes  comments');
for (const name of ['api_bundle', ...libraryModules]) {
  const text = embeddedText(name);
  console.log(`${name.padEnd(16)} ${String(bytes(text)).padStart(6)} ${String(commentBytes(text)).padStart(9)}`);
}
console.log(`${'library'.padEnd(16)} ${String(bytes(source)).padStart(6)} ${String(commentBytes(source)).padStart(9)}`);
console.log(`gzip: ${gzipSync(source).length} bytes`);
// The other scripts of every document: the bridge's and the services' document-start scripts and the global API
// scripts (not the Linux edition's two message-channel scripts, which live with that edition).
const documentScripts = ['marker', 'transport', 'message_sender', 'metadata', 'core', 'event_internals', 'path_values',
  'drag_region', 'open_links', 'notification', 'api_notification', 'api_opener'];
const perDocument = documentScripts.reduce((sum, name) => sum + bytes(embeddedText(name)), bytes(source));
console.log(`every page script of a document: ${perDocument} bytes`);

// The first run compiles the text cold, as a new document does; later runs may reuse V8's compilation cache, so
// they show the cost of building the modules.
const times = [];
for (let run = 0; run < runs; run += 1) {
  const page = {};
  const start = performance.now();
  new Function('window', source)(page);
  times.push(performance.now() - start);
  if (!page.__VELIX__ || !Object.isFrozen(page.__VELIX__.window)) throw new Error('the library did not load');
}
const [first, ...rest] = times;
rest.sort((a, b) => a - b);
const at = (fraction) => rest[Math.min(rest.length - 1, Math.floor(fraction * rest.length))].toFixed(3);
console.log(
  `evaluate: first run ${first.toFixed(3)} ms; next ${rest.length} runs median ${at(0.5)} ms, p95 ${at(0.95)} ms`,
);
