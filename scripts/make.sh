#!/usr/bin/env bash
# Installs what the project needs when it is missing (make included), then runs a make target:
#   bash scripts/make.sh run     build and start the game from the program folder
#   bash scripts/make.sh test    build and run the whole test suite headless
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
exec make "$@"
