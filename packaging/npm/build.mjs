// Builds the npm package @nubo/desktop-api from the repository's own sources and packs it, then renders its
// declarations as an HTML reference with TypeDoc:
//   node packaging/npm/build.mjs OUT_DIR TOOLS_DIR
// OUT_DIR receives package/ (the package's files), the packed nubo-desktop-api-<version>.tgz and reference/.
// TOOLS_DIR holds this folder's package-lock.json installed (scripts/install-npm-deps.sh): TypeDoc and TypeScript.
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.join(here, '..', '..');
const [outDir, toolsDir] = process.argv.slice(2).map((folder) => folder && path.resolve(folder));
if (!outDir || !toolsDir) {
  console.error('usage: build.mjs OUT_DIR TOOLS_DIR');
  process.exit(2);
}

const typedoc = path.join(toolsDir, 'node_modules', 'typedoc', 'bin', 'typedoc');
if (!existsSync(typedoc)) {
  console.error(`${typedoc} is missing: run scripts/install-npm-deps.sh ${toolsDir} first`);
  process.exit(1);
}

// The package carries the readable scripts, whatever folder the page-script tests were pointed at.
delete process.env.NUBO_PAGE_SCRIPTS_DIR;
const { embeddedText, librarySource } = await import(path.join(root, 'page_scripts', 'library.mjs'));

// The version is the project's, from the top-level CMakeLists.txt.
const project = readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8').match(/^project\(\S+ VERSION (\S+)/m);
if (!project) throw new Error('CMakeLists.txt: no project(... VERSION ...) line');

const stage = path.join(outDir, 'package');
rmSync(stage, { recursive: true, force: true });
mkdirSync(stage, { recursive: true });

const manifest = JSON.parse(readFileSync(path.join(here, 'src', 'package.json'), 'utf8'));
writeFileSync(path.join(stage, 'package.json'), `${JSON.stringify({ ...manifest, version: project[1] }, null, 2)}\n`);
for (const file of readdirSync(path.join(here, 'src'))) {
  if (file !== 'package.json') copyFileSync(path.join(here, 'src', file), path.join(stage, file));
}
copyFileSync(path.join(root, 'page_scripts', 'velix.d.ts'), path.join(stage, 'velix.d.ts'));

// The library as the host injects it into a page with every service: the page's `Notification` that sends through
// the bridge (the notification module's permission and sending go through it), the script API, then the
// notification and URL-opening services' modules, each run with the page's window as `window` (the texts
// unchanged: no indenting inside their template literals). Without a host the first permission check fails, so the
// page reads "denied" until it asks, as NUBO's Windows edition starts.
writeFileSync(
  path.join(stage, 'library.js'),
  [
    '// window.__VELIX__ as NUBO desktop injects it, made from page_scripts/ by packaging/npm/build.mjs.',
    '',
    '/// Runs the library with `window` as the page\'s window.',
    'export function installInto(window) {',
    `(${embeddedText('notification')})({ platform: 'linux' });`,
    librarySource(),
    embeddedText('api_notification'),
    embeddedText('api_opener'),
    '}',
    '',
  ].join('\n'),
);

const packed = JSON.parse(
  execFileSync('npm', ['pack', '--json', '--pack-destination', outDir, '--loglevel=error'], {
    cwd: stage,
    encoding: 'utf8',
  }),
);
const tarball = path.join(outDir, packed[0].filename);

// The reference, from the declarations the package ships (so it cannot drift from them).
const reference = path.join(outDir, 'reference');
rmSync(reference, { recursive: true, force: true });
writeFileSync(
  path.join(stage, 'tsconfig.json'),
  `${JSON.stringify({ compilerOptions: { strict: true, target: 'es2022', lib: ['es2022', 'dom'], noEmit: true } })}\n`,
);
execFileSync(
  process.execPath,
  [
    typedoc,
    '--tsconfig', path.join(stage, 'tsconfig.json'),
    '--entryPoints', path.join(stage, 'index.d.ts'),
    '--entryPoints', path.join(stage, 'testing.d.ts'),
    '--entryPoints', path.join(stage, 'velix.d.ts'),
    '--name', `${manifest.name} ${project[1]}`,
    '--readme', path.join(stage, 'README.md'),
    '--out', reference,
    '--treatWarningsAsErrors',
    '--disableSources',
  ],
  { stdio: 'inherit' },
);
rmSync(path.join(stage, 'tsconfig.json'));

console.log(`${tarball}\n${path.join(reference, 'index.html')}`);
