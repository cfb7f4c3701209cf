// The page-script minifier (scripts/page_minifier/minify.mjs) on small scripts: what it writes must still work the
// way the host uses each kind of script. Needs the build's install of terser: NUBO_PAGE_MINIFIER_DIR (ctest sets it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const minifier = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'page_minifier',
  'minify.mjs');
const modules = process.env.NUBO_PAGE_MINIFIER_DIR;

/// Minifies `source` (a whole file, header included) as `kind`; the written text, or the failure's stderr.
function minify(source, kind = '') {
  assert.ok(modules, 'set NUBO_PAGE_MINIFIER_DIR to a folder with scripts/page_minifier/package-lock.json installed');
  const dir = mkdtempSync(path.join(tmpdir(), 'page-minifier-'));
  const file = path.join(dir, 'in', 'script.js');
  mkdirSync(path.dirname(file));
  writeFileSync(file, source);
  const run = spawnSync(process.execPath, [minifier, modules, path.join(dir, 'out'), kind ? `${file}:${kind}` : file], {
    encoding: 'utf8',
  });
  if (run.status !== 0) return { error: run.stderr };
  return { text: readFileSync(path.join(dir, 'out', 'script.js'), 'utf8') };
}

/// The minified text without its header comment lines, as the build embeds it.
function body(text) {
  const lines = text.split('\n');
  while (lines.length && lines[0].trimStart().startsWith('//')) lines.shift();
  return lines.join('\n').replace(/\n+$/, '');
}

// Function-expression scripts: the host calls them as `(script)(args);` (page scripts) and as `script(args);` (the
// GTK edition's message-channel scripts); both must reach the function with the arguments.
const expressionCases = [
  ['a function expression', '(function (relayEvent) {\n  return `got ${relayEvent}`;\n})'],
  ['an arrow function', '((relayEvent) => {\n  return `got ${relayEvent}`;\n})'],
  ['an arrow function without parentheses of its own', '(relayEvent) => `got ${relayEvent}`'],
  ['a reference to a method, called on its object', 'window.target.method'],
];

test('function-expression scripts stay callable in both of the host forms', () => {
  const window = { target: { prefix: 'got', method(value) { return `${this.prefix} ${value}`; } } };
  for (const [what, script] of expressionCases) {
    const { text, error } = minify(`// ${what}\n${script}\n`);
    assert.equal(error, undefined, what);
    const code = body(text);
    for (const call of [`(${code})("x");`, `${code}("x");`]) {
      assert.equal(new Function('window', `return ${call}`)(window), 'got x', `${what}: ${call}`);
    }
  }
});

test('what a page can see survives: names of functions, classes and globals, property reads with getters', () => {
  const { text } = minify(`// a plain script
if (window.ready) {
  var __VELIX_PLUGIN_SAMPLE__ = (function () {
    class PhysicalSize {
      constructor(width) {
        this.width = width;
      }
    }
    const listen = async (event) => event;
    function isReady() {
      // A read whose value is unused: a page's getter must still run.
      window.trap.touched;
      return true;
    }
    return [PhysicalSize, listen, isReady];
  })();
}
window.loaded = true;
`, 'script');
  const code = body(text);
  let touched = 0;
  const window = { ready: true, trap: { get touched() { return (touched += 1); } } };
  // Joined to a next script that starts with a parenthesis, as the host joins the global API scripts by line breaks.
  const api = new Function('window', `${code}\n(() => {})();\nreturn __VELIX_PLUGIN_SAMPLE__;`)(window);
  const [PhysicalSize, listen, isReady] = api;
  assert.deepEqual([PhysicalSize.name, listen.name, isReady.name], ['PhysicalSize', 'listen', 'isReady']);
  assert.equal(new PhysicalSize(3).width, 3);
  assert.equal(isReady(), true);
  assert.equal(touched, 1);
  assert.equal(window.loaded, true);
});

test('a verbatim script is copied byte for byte; the header comment lines stay in every kind', () => {
  const verbatim = '// Header.\nwindow.addEventListener(\'click\', () => {\n  // kept\n});\n';
  assert.equal(minify(verbatim, 'verbatim').text, verbatim);
  const { text } = minify('// First header line.\n// Second one.\n(function () {\n  return 1;\n})\n');
  assert.deepEqual(text.split('\n').slice(0, 2), ['// First header line.', '// Second one.']);
});

test('scripts that are not what their kind says fail the build with the file named', () => {
  const cases = [
    ['two statements where one expression is expected', '// h\n(function () {});\nwindow.x = 1;\n', ''],
    ['a syntax error', '// h\n(function () { return 1 +; })\n', ''],
    ['a syntax error in a plain script', '// h\nif (window.x) {\n', 'script'],
    ['an unknown kind', '// h\n(function () {})\n', 'module'],
  ];
  for (const [what, source, kind] of cases) {
    const { text, error } = minify(source, kind);
    assert.equal(text, undefined, what);
    assert.match(error, /script\.js/, what);
  }
});

// Every function the library exposes, by path, with its name and number of parameters.
function exposedFunctions(source) {
  const window = {};
  new Function('window', source)(window);
  const seen = new Set();
  const found = [];
  const walk = (value, where) => {
    if (!value || !['object', 'function'].includes(typeof value) || seen.has(value)) return;
    seen.add(value);
    if (typeof value === 'function') found.push(`${where} ${value.name}/${value.length}`);
    for (const key of Object.getOwnPropertyNames(value)) {
      if (typeof value === 'function' && ['caller', 'arguments'].includes(key)) continue;
      const { value: member } = Object.getOwnPropertyDescriptor(value, key);
      walk(member, `${where}.${key}`);
    }
  };
  walk(window.__VELIX__, '__VELIX__');
  return found.sort();
}

test('the minified library exposes the readable one\'s functions under the same names and parameter counts', () => {
  const minified = process.env.NUBO_PAGE_SCRIPTS_DIR;
  assert.ok(minified, 'set NUBO_PAGE_SCRIPTS_DIR to a build\'s page_scripts/minified');
  const library = path.join(path.dirname(minifier), '..', '..', 'page_scripts', 'library.mjs');
  const source = (folder) =>
    spawnSync(process.execPath, [library], { encoding: 'utf8', env: { ...process.env, NUBO_PAGE_SCRIPTS_DIR: folder } })
      .stdout;
  const readable = exposedFunctions(source(''));
  assert.ok(readable.length > 100, `${readable.length} functions found`);
  assert.deepEqual(exposedFunctions(source(minified)), readable);
});
