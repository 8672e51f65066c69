#!/usr/bin/env bash
# Installs the benchmark peers on top of scripts/setup.sh: Debian's Icarus Verilog and Verilator
# (with a C++ compiler and make for its builds), and the `bench` extra (cocotb, matplotlib) into
# .venv. Safe to run again; it skips what is there.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

[ -x .venv/bin/python ] || bash scripts/setup.sh

bash scripts/install_debian.sh iverilog verilator g++ make

# The bench extra alone: vexolin itself stays as scripts/setup.sh built it.
.venv/bin/python - <<'PY' | xargs -r .venv/bin/python -m pip install -q --disable-pip-version-check
import tomllib
with open("pyproject.toml", "rb") as f:
    print("\n".join(tomllib.load(f)["project"]["optional-dependencies"]["bench"]))
PY
