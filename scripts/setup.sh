#!/usr/bin/env bash
# Installs what vexolin needs on a fresh Debian machine: system packages, a virtual environment
# in .venv, and vexolin itself with its test tools. Safe to run again; it skips what is there.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install_debian.sh g++ libgtest-dev libsimdjson-dev iverilog

[ -x .venv/bin/python ] || python3 -m venv .venv
.venv/bin/python -m pip install -q --disable-pip-version-check cmake ninja "scikit-build-core>=0.10" "pybind11>=2.13"
# VEXOLIN_WERROR=ON (set by the test command) makes compiler warnings errors in the module build.
.venv/bin/python -m pip install -q --disable-pip-version-check \
  -Ccmake.define.VEXOLIN_WERROR="${VEXOLIN_WERROR:-OFF}" ".[test]"
