// asmjit's three debug helpers, defined here in place of the archive's. Debian ships asmjit as a
// static library built for executables: the archive member holding these helpers reads the C
// library's `stderr` in a way that cannot be linked into a shared module (the Python extension).
// With the helpers defined here, the linker never pulls that member in. asmjit calls them only
// to name an error or to report a failed internal assertion (compiled out of its release build).
#if defined(VEXOLIN_HAS_JIT)

#include <asmjit/core.h>

#include <cstdlib>

ASMJIT_BEGIN_NAMESPACE
namespace DebugUtils {

const char* errorAsString(Error) noexcept {
  return "machine code emitter error";
}

void debugOutput(const char*) noexcept {}

void assertionFailed(const char*, int, const char*) noexcept {
  std::abort();
}

}  // namespace DebugUtils
ASMJIT_END_NAMESPACE

#endif
