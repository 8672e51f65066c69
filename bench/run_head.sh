#!/usr/bin/env bash
# The full benchmark suite on the committed code: builds vexolin from `git archive HEAD` (so
# uncommitted changes in the work tree are left out) into build/bench-runner/site, then runs
# bench/run.py on that build. Arguments go to run.py; results land in bench/results/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash bench/setup.sh
out=build/bench-runner
commit=$(git rev-parse --short HEAD)
rm -rf "$out/head" "$out/wheel" "$out/site"
mkdir -p "$out/head"
git archive HEAD | tar -x -C "$out/head"
CMAKE_BUILD_PARALLEL_LEVEL=2 .venv/bin/python -m pip wheel -q --disable-pip-version-check \
  --no-deps -w "$out/wheel" "$out/head"
.venv/bin/python -m pip install -q --disable-pip-version-check --no-deps --target "$out/site" \
  "$out"/wheel/vexolin-*.whl
echo "$commit (git archive of the commit, Release wheel)" > "$out/site/COMMIT"
exec .venv/bin/python bench/run.py --module-dir "$out/site" "$@"
