// Installs the packed npm package into a throwaway TypeScript project, as the hosted app's developers would, with the
// TypeScript that packaging/npm/package-lock.json pins: sample.ts must type-check, every line of rejected.ts marked
// "// error TSnnnn" must fail with exactly that error, and mocks.test.mjs must pass under Node's test runner.
//   node tests/npm/check_package.mjs PACKAGE.tgz
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const tarball = process.argv[2] && path.resolve(process.argv[2]);
if (!tarball) {
  console.error('usage: check_package.mjs PACKAGE.tgz');
  process.exit(2);
}
const lock = JSON.parse(readFileSync(path.join(here, '..', '..', 'packaging', 'npm', 'package-lock.json'), 'utf8'));
const typescript = lock.packages['node_modules/typescript'].version;

const project = mkdtempSync(path.join(tmpdir(), 'nubo-npm-package-'));
const failures = [];
function run(what, command, args) {
  const result = spawnSync(command, args, { cwd: project, encoding: 'utf8' });
  const output = `${result.stdout ?? ''}${result.stderr ?? ''}${result.error ? result.error.message : ''}`;
  return { ok: result.status === 0, output, what };
}

try {
  writeFileSync(path.join(project, 'package.json'), '{ "name": "hosted-app", "private": true, "type": "module" }\n');
  for (const file of ['sample.ts', 'rejected.ts', 'mocks.test.mjs']) {
    copyFileSync(path.join(here, file), path.join(project, file));
  }
  // The build put the pinned TypeScript in npm's cache: no registry is needed.
  const install = run('npm install', process.env.NPM ?? 'npm', [
    'install', '--prefer-offline', '--no-audit', '--no-fund', '--loglevel=error', tarball, `typescript@${typescript}`,
  ]);
  if (!install.ok) throw new Error(`${install.what} failed:\n${install.output}`);

  // What a hosted app's tsconfig would say for code that runs in a page and is bundled as ES modules.
  const tsc = (file) =>
    run(`tsc ${file}`, process.execPath, [
      path.join(project, 'node_modules', 'typescript', 'bin', 'tsc'),
      '--strict', '--noEmit', '--pretty', 'false', '--target', 'es2022', '--lib', 'es2022,dom',
      '--module', 'nodenext', '--moduleResolution', 'nodenext', file,
    ]);
  const errors = (output) => [...output.matchAll(/^(.*)\((\d+),\d+\): error (TS\d+)/gm)].map(
    ([, where, line, code]) => `${where}:${line} ${code}`,
  );

  const sample = tsc('sample.ts');
  if (!sample.ok || errors(sample.output).length) failures.push(`sample.ts does not type-check:\n${sample.output}`);

  const rejected = tsc('rejected.ts');
  const expected = readFileSync(path.join(here, 'rejected.ts'), 'utf8')
    .split('\n')
    .flatMap((text, index) =>
      [...text.matchAll(/\/\/ error (TS\d+)/g)].map(([, code]) => `rejected.ts:${index + 1} ${code}`),
    );
  const found = errors(rejected.output);
  const before = failures.length;
  if (rejected.ok) failures.push('tsc accepted rejected.ts');
  for (const entry of expected) if (!found.includes(entry)) failures.push(`${entry}: expected, not reported`);
  for (const entry of found) if (!expected.includes(entry)) failures.push(`${entry}: reported, not expected`);
  if (failures.length > before) failures.push(rejected.output);

  const mocks = run('node --test', process.execPath, ['--test', 'mocks.test.mjs']);
  if (!mocks.ok) failures.push(`the mocks' tests failed:\n${mocks.output}`);
  else console.log(mocks.output);
} catch (error) {
  failures.push(error.message);
} finally {
  rmSync(project, { recursive: true, force: true });
}

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(
  `${path.basename(tarball)}: installed with TypeScript ${typescript}; sample.ts type-checks, ` +
    "rejected.ts is refused, the mocks' tests pass",
);
