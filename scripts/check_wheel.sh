#!/usr/bin/env bash
# Installs the wheel that scripts/setup.sh built into a fresh virtual environment and runs a
# design from it with Debian's simdjson library hidden, to show that the wheel carries every
# shared library it links and installs on a machine without them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
wheels=(build/wheel/vexolin-*.whl)
[ -f "${wheels[0]}" ] || { echo "no wheel in build/wheel: run scripts/setup.sh first" >&2; exit 1; }
venv=build/wheel-check
rm -rf "$venv"
python3 -m venv "$venv"
"$venv/bin/python" -m pip install -q --disable-pip-version-check "${wheels[0]}"

check='
import pathlib, vexolin
d = vexolin.HardwareDesign("examples/netlists/counter.gate.json",
                           "examples/netlists/counter.gate.torder", {})
d.eval()
maps = pathlib.Path("/proc/self/maps").read_text().splitlines()
loaded = {line.split()[-1] for line in maps if "simdjson" in line}
assert loaded and all("vexolin.libs" in path for path in loaded), loaded
print("wheel check: vexolin", vexolin.__version__, "runs with its own", *sorted(loaded))
'
# Where this user may make a private mount namespace, the system's copy is hidden as well, so
# that nothing but the wheel's own copy can be loaded.
if unshare --mount true 2>/dev/null; then
  unshare --mount bash -c '
    for lib in /usr/lib/*/libsimdjson.so*; do [ -e "$lib" ] && mount --bind /dev/null "$lib"; done
    exec "$0" -c "$1"' "$venv/bin/python" "$check"
else
  "$venv/bin/python" -c "$check"
fi
