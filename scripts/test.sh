#!/usr/bin/env bash
# Installs what the project needs, builds it and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
cd "${ZORV_BUILD_DIR:-$root/build}"
ctest --output-on-failure --parallel 2 "$@"
