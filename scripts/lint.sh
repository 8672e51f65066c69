#!/usr/bin/env bash
# The format and lint gates: clang-format (the root .clang-format) over the C++ sources and ruff
# (pyproject.toml) over the Python, with the pinned versions of the test tools. Exits non-zero
# on any difference; `scripts/lint.sh --fix` rewrites the files instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
[ -x .venv/bin/python ] && export PATH="$PWD/.venv/bin:$PATH"

mapfile -t cpp < <(git ls-files '*.cpp' '*.h')
mapfile -t py < <(git ls-files '*.py' '*.pyi')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${cpp[@]}"
  ruff check --fix "${py[@]}"
  ruff format "${py[@]}"
else
  clang-format --dry-run --Werror "${cpp[@]}"
  ruff check "${py[@]}"
  ruff format --check "${py[@]}"
fi
