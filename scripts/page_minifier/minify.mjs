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

// Expressions that `code(args)` calls as they stand; any other (an arrow function, a conditional, ...) is
// parenthesized, since a host may append the call without parentheses of its own.
const callableAsTheyStand = new Set(['Function', 'Dot', 'Sub', 'SymbolRef']);

/// The one expression statement of a program, or an error.
function onlyExpression(ast) {
  const [statement, ...rest] = ast.body;
  if (rest.length || !statement || statement.TYPE !== 'SimpleStatement') {
    throw new Error('a function expression script must be one expression');
  }
  return statement.body;
}

/// The minified expression as the host can call it, without its `;`.
function callableExpression(code, ast) {
  const expression = onlyExpression(ast);
  code = code.replace(/;$/, '');
  if (expression.TYPE === 'Function' && !code.startsWith('(')) code = `(${code})`;
  if (!callableAsTheyStand.has(expression.TYPE)) code = `(${code})`;
  new Function(`return ${code}(0);`);
  return code;
}

async function minified(body, kind) {
  const expression = kind === '';
  // The source itself must be one expression: the compressor could fold several statements into one.
  if (expression) {
    onlyExpression((await terser.minify(body, { compress: false, mangle: false, format: { ast: true } })).ast);
  }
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
      // Both would move a function bound to a name into the place it is used, where it loses that name.
      reduce_vars: false,
      collapse_vars: false,
    },
    mangle: true,
    keep_fnames: true,
    keep_classnames: true,
    format: { comments: false, ast: expression },
  });
  let code = result.code;
  if (expression) {
    code = callableExpression(code, result.ast);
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
    const where = error.line ? `:${error.line + header.length}:${error.col}` : '';
    console.error(`${file}${where}: ${error.message}`);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
