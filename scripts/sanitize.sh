#!/usr/bin/env bash
# Builds the core tests and the Python module with clang's AddressSanitizer + UBSan in one tree
# (build/asan) and runs ctest and pytest under them. Expects scripts/setup.sh to have run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ -x .venv/bin/python ] && export PATH="$PWD/.venv/bin:$PATH"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

bash scripts/install_clang.sh
python -c "import pybind11" 2>/dev/null ||
  python -m pip install -q --disable-pip-version-check "pybind11>=2.13"
# The preset builds at -O0: the sanitizers find the same faults, and the build is several times
# faster.
cmake --preset asan -Dpybind11_DIR="$(python -m pybind11 --cmakedir)" \
  -DPython_EXECUTABLE="$(command -v python)"
cmake --build --preset asan -j2
# The core tests are the only C++ test run: their engine differential tests choose the block
# engine's emitted code or its interpreter at random, so the sanitizers check everything around
# the code and the comparison with the reference engine checks the code itself.
ctest --preset asan -j2

# The sanitizers cannot see into the emitted code: the Python tests run the interpreter that
# stands behind it, which the plain run of the same tests leaves mostly to the code.
export VEXOLIN_JIT=off

# CPython is not built with ASan, so its runtime is preloaded, and libstdc++ with it: loaded later
# by the module, the runtime's exception interceptor would find no __cxa_throw to forward to and
# abort at the first C++ exception. The interpreter's own allocations are never freed at exit,
# hence no leak check under Python. The differential and benchmark-suite tests run the same core
# through Yosys and Icarus, whose processes would inherit the preloaded runtime (Icarus fails
# under it), and are left to the plain run.
cp python/vexolin.pyi build/asan/python/
ln -sfn ../../../python/vexolin build/asan/python/vexolin
preload="$(clang++ -print-file-name=libclang_rt.asan-x86_64.so) $(gcc -print-file-name=libstdc++.so)"
cd tests
PYTHONPATH="$PWD/../build/asan/python" LD_PRELOAD="$preload" \
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" \
  python -c "import vexolin, sys; sys.exit(0 if 'build/asan' in vexolin.__file__ else 'not the sanitized module')"
PYTHONPATH="$PWD/../build/asan/python" LD_PRELOAD="$preload" \
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" python -m pytest -q -p no:cacheprovider . \
  --ignore=test_differential.py --ignore=test_differential_flows.py --ignore=test_bench_suite.py \
  --ignore=test_activity_icarus.py
