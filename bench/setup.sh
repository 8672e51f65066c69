#!/usr/bin/env bash
# Installs the benchmark peers on top of scripts/setup.sh: Debian's Icarus Verilog and Verilator
# (with a C++ compiler and make for its builds), and the `bench` extra (cocotb, matplotlib) into
# .venv. Safe to run again; it skips what is there.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

[ -x .venv/bin/python ] || bash scripts/setup.sh

debian_packages=(iverilog verilator g++ make)
missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi

# The bench extra alone: vexolin itself stays as scripts/setup.sh built it.
.venv/bin/python - <<'PY' | xargs -r .venv/bin/python -m pip install -q --disable-pip-version-check
import tomllib
with open("pyproject.toml", "rb") as f:
    print("\n".join(tomllib.load(f)["project"]["optional-dependencies"]["bench"]))
PY
