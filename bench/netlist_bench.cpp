// Engine throughput on a netlist from files: held in reset for a cycle, then clocked with every
// other input port at 0. For profiling the engine on synthesised designs.
//   netlist_bench NETLIST TORDER [SECONDS] [full|levelled|activity|block] [LIBERTY...]
// Liberty files, when given, provide the netlist's cell types (their load time is shown).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "design.h"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

void check(const vexolin::Status& status) {
  if (!status.ok()) {
    std::fprintf(stderr, "%s\n", status.error().display().c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: netlist_bench NETLIST TORDER [SECONDS] [ENGINE] [LIBERTY...]\n");
    return 2;
  }
  const double seconds = argc > 3 ? std::atof(argv[3]) : 2.0;
  const std::string engine = argc > 4 ? argv[4] : "activity";
  std::shared_ptr<const vexolin::CellLibrary> library;
  if (argc > 5) {
    const double liberty_start = cpu_seconds();
    auto lib = vexolin::CellLibrary::load(std::vector<std::string>(argv + 5, argv + argc));
    if (!lib) {
      std::fprintf(stderr, "%s\n", lib.error().display().c_str());
      return 1;
    }
    library = *lib;
    std::printf("liberty %.3f s, ", cpu_seconds() - liberty_start);
  }
  const double load_start = cpu_seconds();
  auto design =
      vexolin::Design::create(argv[1], argv[2], std::nullopt, std::nullopt, nullptr, library);
  const double loaded = cpu_seconds();
  if (!design) {
    std::fprintf(stderr, "%s\n", design.error().display().c_str());
    return 1;
  }
  vexolin::Design& d = *design;
  d.set_engine(engine == "full"       ? vexolin::Engine::Full
               : engine == "levelled" ? vexolin::Engine::Levelled
               : engine == "block"    ? vexolin::Engine::Block
                                      : vexolin::Engine::Activity);
  const double switched = cpu_seconds();
  std::printf("load %.3f s, engine layout %.3f s; ", loaded - load_start, switched - loaded);
  for (const char* name : {"clk", "clock"}) {
    if (const auto* nets = d.port_nets(name)) check(d.set_clock((*nets)[0], 1));
  }
  for (const char* name : {"rst", "reset"}) {
    if (const auto* nets = d.port_nets(name)) check(d.set_reset((*nets)[0], 1));
  }
  if (d.reset_binding()) check(d.eval_reset_clocked(1));
  const std::uint64_t evaluations = d.evaluations();
  const double start = cpu_seconds();
  std::uint64_t cycles = 0;
  double elapsed = 0;
  while (elapsed < seconds) {
    check(d.eval_clocked(64));
    cycles += 64;
    elapsed = cpu_seconds() - start;
  }
  const double evaluated = double(d.evaluations() - evaluations);
  std::printf(
      "%zu cells: %.0f cycles/s, %.0f cells evaluated per cycle, %.2f ns per evaluated "
      "cell\n",
      d.cell_count(), double(cycles) / elapsed, evaluated / double(cycles),
      1e9 * elapsed / evaluated);
}
