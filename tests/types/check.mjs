// Type-checks the script library's declarations: `sample.ts` must pass `tsc --strict --noEmit`, and every line of
// `rejected.ts` marked "// error TSnnnn" must fail with exactly that error (and no other line may fail).
//   node tests/types/check.mjs sample|rejected
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const tsc = path.join(here, 'node_modules', 'typescript', 'bin', 'tsc');
const which = process.argv[2];
if (!['sample', 'rejected'].includes(which)) {
  console.error('usage: check.mjs sample|rejected');
  process.exit(2);
}
if (!existsSync(tsc)) {
  console.error(`${tsc} is missing: run scripts/install-npm-deps.sh first`);
  process.exit(1);
}

const file = path.join(here, `${which}.ts`);
const run = spawnSync(
  process.execPath,
  [tsc, '--strict', '--noEmit', '--pretty', 'false', '--target', 'es2022', '--lib', 'es2022,dom', file],
  { encoding: 'utf8' },
);
const output = `${run.stdout}${run.stderr}`;
const reported = [...output.matchAll(/^(.*)\((\d+),\d+\): error (TS\d+)/gm)].map(([, where, line, code]) => ({
  where: path.resolve(where),
  line: Number(line),
  code,
}));

let failures = [];
if (which === 'sample') {
  if (run.status !== 0 || reported.length) failures.push(`tsc failed on the sample:\n${output}`);
} else {
  const expected = readFileSync(file, 'utf8')
    .split('\n')
    .flatMap((text, index) => [...text.matchAll(/\/\/ error (TS\d+)/g)].map(([, code]) => `${index + 1} ${code}`));
  const found = reported.map(({ where, line, code }) =>
    where === file ? `${line} ${code}` : `${where}:${line} ${code}`,
  );
  if (run.status === 0) failures.push('tsc accepted the misuses');
  for (const entry of expected) if (!found.includes(entry)) failures.push(`line ${entry}: expected, not reported`);
  for (const entry of found) if (!expected.includes(entry)) failures.push(`${entry}: reported, not expected`);
  if (failures.length) failures.push(output);
}

if (failures.length) {
  console.error(failures.join('\n'));
  process.exit(1);
}
console.log(which === 'sample' ? 'sample.ts type-checks' : `rejected.ts: all ${reported.length} misuses refused`);
