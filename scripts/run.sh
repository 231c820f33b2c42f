#!/usr/bin/env bash
# Installs what the project needs, builds it and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
exec "${ZORV_BUILD_DIR:-$root/build}/zorvprinter" "$@"
