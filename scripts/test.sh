#!/usr/bin/env bash
# Sets up a fresh machine and runs every test: the format and lint gates, the Python tests, the
# C++ core tests (ctest) and the Python tests under the sanitizers, and a short fuzzing run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
VEXOLIN_WERROR=ON bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"

# A second set-up with nothing changed must skip the build: the wheel stays the one just built.
wheel_time="$(stat -c %Y build/wheel/vexolin-*.whl)"
VEXOLIN_WERROR=ON bash scripts/setup.sh
[ "$(stat -c %Y build/wheel/vexolin-*.whl)" = "$wheel_time" ] ||
  { echo "test: a second set-up rebuilt the unchanged sources" >&2; exit 1; }

# Format and lint gates first: they take seconds and name the file at fault.
bash scripts/lint.sh

# Run from the tests folder so that the installed module, not the source tree, is imported.
python -m pytest -q -p no:cacheprovider tests

# The wheel installs and runs in a fresh environment without the system's shared libraries.
bash scripts/check_wheel.sh

# The C++ core tests and the Python tests under AddressSanitizer + UBSan, then a short fuzzing
# run of every target (both install clang and fail if they cannot).
bash scripts/sanitize.sh
# Seconds of fuzzing need no optimised build: at -O0 it builds in a quarter of the time.
VEXOLIN_FUZZ_OPT=0 bash fuzz/run.sh "${VEXOLIN_FUZZ_SECONDS:-10}"
