#!/usr/bin/env bash
# Installs the npm packages of the type-declaration check (tests/types: the TypeScript compiler) exactly as
# locked, unless they are already installed at the locked versions. Needs node and npm.
set -euo pipefail
cd "$(dirname "$0")/../tests/types"

# npm ci leaves a copy of the lock file in node_modules; an unchanged lock needs no new install.
if [ -f node_modules/.package-lock.json ] && [ -d node_modules/typescript ] &&
  node -e 'const a = require("./package-lock.json").packages, b = require("./node_modules/.package-lock.json").packages;
    for (const k of Object.keys(a)) if (k && (!b[k] || b[k].version !== a[k].version)) process.exit(1);' 2>/dev/null; then
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
