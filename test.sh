#!/usr/bin/env bash
# Installs and builds as setup.sh does (when needed), then runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --build
ctest --test-dir build --output-on-failure -j"$(nproc)"
