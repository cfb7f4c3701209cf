#!/usr/bin/env bash
# Installs the npm packages of one folder's package-lock.json exactly as locked, unless they are already installed
# at the locked versions. Needs node and npm (or the programs that NODE and NPM name).
#   install-npm-deps.sh [FOLDER]   (default tests/types: the TypeScript compiler of the type-declaration check)
# The build installs the page-script minifier this way too, into its own copy of scripts/page_minifier's lock.
set -euo pipefail
cd "${1:-$(dirname "$0")/../tests/types}"

# npm ci leaves a copy of the lock file in node_modules; an unchanged lock whose packages are all there needs no new
# install.
if [ -f node_modules/.package-lock.json ] &&
  "${NODE:-node}" -e 'const fs = require("fs");
    const a = require("./package-lock.json").packages, b = require("./node_modules/.package-lock.json").packages;
    for (const k of Object.keys(a))
      if (k && (!b[k] || b[k].version !== a[k].version || !fs.existsSync(k + "/package.json"))) process.exit(1);' \
    2>/dev/null; then
  exit 0
fi
# Packages already in npm's cache are taken from it (checked against the lock), so a machine that installed them
# once builds again offline.
"${NPM:-npm}" ci --prefer-offline --no-audit --no-fund --loglevel=error
