// Minifies the page scripts the build embeds, with terser as this folder's lock pins it:
//   node minify.mjs NODE_MODULES_PARENT OUT_DIR FILE[:KIND]...
// NODE_MODULES_PARENT is the folder where this lock was installed (the build's own copy). Each FILE is written to
// OUT_DIR under its own name: its header comment lines as they are, then the minified code on one line.
// KIND says what the host does with the text:
//   (none)    an expression the host calls, `(script)(args);`: it stays one expression, without a `;` after it
//   script    a plain script the host runs as it is, possibly joined to others by a line break: it ends in `;`
//   verbatim  bytes that are part of the contract: copied unchanged
// Names are kept wherever a page can see them: top-level declarations of plain scripts (globals), and the names of
// functions and classes (`name`, stack traces, the console). Properties and string texts are never touched.
import { createRequire } from 'node:module';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';

const [modulesParent, outDir, ...entries] = process.argv.slice(2);
if (!modulesParent || !outDir || !entries.length) {
  console.error('usage: minify.mjs NODE_MODULES_PARENT OUT_DIR FILE[:script|:verbatim]...');
  process.exit(2);
}

let terser;
try {
  terser = createRequire(path.join(path.resolve(modulesParent), 'package.json'))('terser');
} catch (error) {
  console.error(`terser is not installed in ${modulesParent}: run scripts/install-npm-deps.sh ${modulesParent}`);
  process.exit(1);
}

const kinds = new Set(['', 'script', 'verbatim']);

/// The leading comment lines (the file's header) and the rest.
function splitHeader(text) {
  const lines = text.split('\n');
  let at = 0;
  while (at < lines.length && lines[at].trimStart().startsWith('//')) at += 1;
  return [lines.slice(0, at), lines.slice(at).join('\n')];
}

/// `code` as one expression (compiled, never run), callable as `(code)(args)` and as `code(args)`: a form that
/// cannot be called as it stands (an arrow function) gets parentheses.
function callableExpression(code) {
  new Function(`return (${code}\n);`);
  try {
    new Function(`${code}(0);`);
    return code;
  } catch {
    return `(${code})`;
  }
}

async function minified(body, kind) {
  const expression = kind === '';
  const result = await terser.minify(body, {
    ecma: 2020,
    compress: {
      // A lone function expression has no effect as a statement; it is the script's value.
      expression,
      // Methods stay methods: arrows would change what `this` and `new` mean for a page that reaches them.
      arrows: false,
      // Property reads may run a page's getters (on Object.prototype and the like): never dropped as pure.
      pure_getters: false,
      keep_fargs: true,
    },
    mangle: true,
    keep_fnames: true,
    keep_classnames: true,
    format: { comments: false },
  });
  let code = result.code;
  if (expression) {
    code = callableExpression(code.replace(/;$/, ''));
  } else {
    new Function(code);
    if (!code.endsWith(';')) code += ';';
  }
  return code;
}

mkdirSync(outDir, { recursive: true });
let failed = false;
for (const entry of entries) {
  const [, file, kind = ''] = /^(.*?)(?::([a-z]+))?$/.exec(entry);
  if (!kinds.has(kind)) {
    console.error(`${entry}: unknown kind "${kind}"`);
    process.exit(2);
  }
  const text = readFileSync(file, 'utf8');
  const target = path.join(outDir, path.basename(file));
  if (kind === 'verbatim') {
    writeFileSync(target, text);
    continue;
  }
  const [header, body] = splitHeader(text);
  try {
    writeFileSync(target, `${[...header, await minified(body, kind)].join('\n')}\n`);
  } catch (error) {
    const where = error.line ? `:${error.line}:${error.col}` : '';
    console.error(`${file}${where}: ${error.message}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
