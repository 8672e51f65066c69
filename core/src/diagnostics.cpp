#include "diagnostics.h"

#include <cstdio>
#include <cstdlib>

#include "file_io.h"

namespace vexolin {

namespace {

DiagnosticSink g_sink = nullptr;
void* g_context = nullptr;
// Per thread, as construction runs on its caller's thread.
thread_local int t_muted = 0;

}  // namespace

void set_diagnostic_sink(DiagnosticSink sink, void* context) {
  g_sink = sink;
  g_context = context;
}

MutedDiagnostics::MutedDiagnostics() {
  ++t_muted;
}

MutedDiagnostics::~MutedDiagnostics() {
  --t_muted;
}

void emit_line(std::string_view line) {
  if (t_muted) return;
  if (g_sink) {
    g_sink(line, g_context);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

bool debug_enabled() {
  const char* value = std::getenv("VEXOLIN_DEBUG");
  return value != nullptr && is_valid_utf8(value);
}

}  // namespace vexolin
