#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) in build/fuzz and runs each for a
# bounded time: fuzz/run.sh [seconds per target, default 60] [target...]. VEXOLIN_FUZZ_OPT=0
# builds at -O0 (a quarter of the build time, for short runs); the default is -O1.
# Fails if the toolchain is missing or any target finds a crash, leak or timeout.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(netlist torder design liberty state)

bash scripts/install_clang.sh

cmake_bin=cmake
[ -x .venv/bin/cmake ] && cmake_bin=.venv/bin/cmake
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
[ -x .venv/bin/ninja ] && generator=(-G Ninja -DCMAKE_MAKE_PROGRAM="$PWD/.venv/bin/ninja")
"$cmake_bin" -S fuzz -B build/fuzz "${generator[@]}" -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE= -DVEXOLIN_FUZZ_OPT="${VEXOLIN_FUZZ_OPT:-1}" >/dev/null
"$cmake_bin" --build build/fuzz -j2

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
for t in "${targets[@]}"; do
  work="build/fuzz/corpus/$t"
  artifacts="build/fuzz/artifacts/$t/"
  mkdir -p "$work" "$artifacts"
  echo "fuzz: $t for ${seconds}s"
  dict=fuzz/json.dict
  if [ "$t" = liberty ]; then
    dict=fuzz/liberty.dict
    # Seeds cut from the PDK Liberty files where they are present: they stay in the work corpus,
    # never in the repository.
    pdk="${VEXOLIN_PDK_DIR:-$PWD/../shared/pdk}"
    [ -d "$pdk" ] && python3 fuzz/liberty_seeds.py "$pdk" "$work"
  fi
  # New inputs go to the work corpus; the committed seeds are only read.
  build/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -dict="$dict" -artifact_prefix="$artifacts" -print_final_stats=1 \
    "$work" "fuzz/corpus/$t" 2>"build/fuzz/$t.log" || {
    tail -n 60 "build/fuzz/$t.log" >&2
    echo "fuzz: $t failed; reproduce with build/fuzz/fuzz_$t $artifacts<file>" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "build/fuzz/$t.log" || true
done
