#!/usr/bin/env bash
# Installs clang with its sanitizer and libFuzzer runtimes, which Debian ships apart from the
# compiler (in the runtime package of clang's own version). The test trees and the fuzzing
# targets build with clang: at -O0 it compiles this code about twice as fast as GCC.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang++ >/dev/null || bash scripts/install_debian.sh clang
runtime() { clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a; }
if [ ! -f "$(runtime)" ]; then
  bash scripts/install_debian.sh "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
fi
[ -f "$(runtime)" ] || { echo "clang's sanitizer and libFuzzer runtimes are missing" >&2; exit 1; }
