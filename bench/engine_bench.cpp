// Clock cycles per second of the evaluation engines on a generated gate-level multiply-
// accumulate (acc <= acc + a * b), with inputs that move little or much.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "design.h"
#include "mac_netlist.h"
#include "netlist/netlist.h"
#include "netlist/torder.h"

namespace {

using vexolin::Design;
using vexolin::Engine;

using vexolin::bench::MacNetlist;

Design build(const MacNetlist& mac) {
  auto netlist = vexolin::parse_netlist(mac.json());
  if (!netlist) {
    std::fprintf(stderr, "%s\n", netlist.error().display().c_str());
    std::exit(1);
  }
  auto design =
      Design::from_netlist(std::move(netlist).value(), vexolin::Torder::parse(mac.torder()),
                           std::nullopt, std::nullopt, nullptr);
  if (!design) {
    std::fprintf(stderr, "%s\n", design.error().display().c_str());
    std::exit(1);
  }
  if (!design->set_clock(2, 1).ok()) std::exit(1);
  return std::move(design).value();
}

// The thread's CPU time rather than the wall clock, so that other work on the machine does not
// count against the engine.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

vexolin::BitVec random_bits(std::mt19937_64& rng, std::size_t n) {
  vexolin::BitVec bits(n);
  for (auto& b : bits) b = vexolin::Bit(rng() & 1);
  return bits;
}

enum class Load { Idle, Steady, Random };

struct Run {
  double cycles_per_second;
  std::uint64_t checksum;
  double evaluations_per_cycle;
};

// Cycles for about `seconds`, or exactly `fixed` cycles when it is not 0: Idle holds b at 0
// (nothing but the clock moves), Steady holds nonzero inputs (the accumulator adds each cycle),
// Random writes new a and b every cycle.
Run measure(const MacNetlist& mac, int width, Engine engine, Load load, double seconds,
            std::uint64_t fixed = 0, vexolin::JitLevel jit = vexolin::JitLevel::Avx512) {
  Design d = build(mac);
  vexolin::EvaluatorOptions options;
  options.jit = jit;
  d.set_engine(engine, options);
  std::mt19937_64 rng(42);
  const vexolin::BitVec zero(width, 0);
  if (!d.drive_port("a", random_bits(rng, width)).ok()) std::exit(1);
  if (!d.drive_port("b", load == Load::Idle ? zero : random_bits(rng, width)).ok()) std::exit(1);
  if (!d.eval_clocked(1).ok()) std::exit(1);
  const std::uint64_t evaluations_before = d.evaluations();
  const double start = cpu_seconds();
  std::uint64_t cycles = 0;
  double elapsed = 0;
  while (fixed ? cycles < fixed : elapsed < seconds) {
    for (int i = 0; i < 16; ++i) {
      if (load == Load::Random) {
        if (!d.drive_port("a", random_bits(rng, width)).ok()) std::exit(1);
        if (!d.drive_port("b", random_bits(rng, width)).ok()) std::exit(1);
      }
      if (!d.eval_clocked(1).ok()) std::exit(1);
    }
    cycles += 16;
    elapsed = cpu_seconds() - start;
  }
  std::uint64_t checksum = 0;
  for (vexolin::NetId n = 0; n < d.store().net_count(); ++n) {
    checksum = checksum * 31 + d.store().get(n) + 7 * d.store().total_count(n);
  }
  return {double(cycles) / elapsed, checksum,
          double(d.evaluations() - evaluations_before) / double(cycles)};
}

// A netlist from a file (the bench suite's designs): reset for one cycle, then random inputs
// held constant, as run.py's engine task does; the clock and reset ports are clk and rst.
int run_file(const char* netlist, const char* torder, double seconds, const std::string& e) {
  auto created = Design::create(netlist, torder, std::nullopt, std::nullopt, nullptr);
  if (!created) {
    std::fprintf(stderr, "%s\n", created.error().display().c_str());
    return 1;
  }
  Design d = std::move(created).value();
  const auto* clk = d.port_nets("clk");
  const auto* rst = d.port_nets("rst");
  if (!clk || !rst || !d.set_clock((*clk)[0], vexolin::Bit(1)).ok() ||
      !d.set_reset((*rst)[0], vexolin::Bit(1)).ok()) {
    std::fprintf(stderr, "no clk or rst port\n");
    return 1;
  }
  vexolin::EvaluatorOptions options;
  options.jit = e == "jit" ? vexolin::JitLevel::Avx512 : vexolin::JitLevel::Off;
  d.set_engine(e == "levelled" ? Engine::Levelled
               : e == "full"   ? Engine::Full
                               : Engine::Block,
               options);
  if (!d.eval_reset_clocked(1).ok()) return 1;
  std::mt19937_64 rng(7);
  for (const char* name : {"a", "b", "x", "instr", "data", "din", "in"}) {
    if (const auto* nets = d.port_nets(name)) {
      if (!d.drive_port(name, random_bits(rng, nets->size())).ok()) return 1;
    }
  }
  if (!d.eval_clocked(1).ok()) return 1;
  const std::uint64_t before = d.evaluations();
  const double start = cpu_seconds();
  std::uint64_t cycles = 0;
  while (cpu_seconds() - start < seconds) {
    if (!d.eval_clocked(64).ok()) return 1;
    cycles += 64;
  }
  const double elapsed = cpu_seconds() - start;
  std::printf("%s: %zu cells, %zu compiled blocks, %.0f cycles/s, %.0f cells evaluated per cycle\n",
              e.c_str(), d.cell_count(), d.compiled_blocks(), double(cycles) / elapsed,
              double(d.evaluations() - before) / double(cycles));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "file") {
    // engine_bench file NETLIST TORDER SECONDS ENGINE
    if (argc < 6) return 2;
    return run_file(argv[2], argv[3], std::atof(argv[4]), argv[5]);
  }
  const int width = argc > 1 ? std::atoi(argv[1]) : 40;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  const MacNetlist mac(width);
  if (argc > 4) {
    // One engine under one load, for a profiler: engine_bench WIDTH SECONDS LOAD ENGINE
    // [CYCLES], CYCLES fixing the run's length in place of SECONDS (for comparing profiles).
    const std::string l = argv[3], e = argv[4];
    const Load load = l == "idle" ? Load::Idle : l == "steady" ? Load::Steady : Load::Random;
    // "block" is the interpreter alone, "jit" the block engine with its emitted code.
    const Engine engine = e == "full"                  ? Engine::Full
                          : e == "levelled"            ? Engine::Levelled
                          : e == "block" || e == "jit" ? Engine::Block
                                                       : Engine::Activity;
    const std::uint64_t cycles = argc > 5 ? std::strtoull(argv[5], nullptr, 10) : 0;
    const Run run = measure(mac, width, engine, load, seconds, cycles,
                            e == "jit" ? vexolin::JitLevel::Avx512 : vexolin::JitLevel::Off);
    std::printf("%s %s: %.0f cycles/s, %.0f cells evaluated per cycle\n", l.c_str(), e.c_str(),
                run.cycles_per_second, run.evaluations_per_cycle);
    return 0;
  }
  std::printf("%d-bit multiply-accumulate, %d cells\n", width, mac.cells());
  std::printf("%-8s %12s %12s %12s %12s %12s %9s %9s %9s %9s\n", "load", "full cyc/s", "activity",
              "levelled", "block", "jit", "activity", "levelled", "block", "jit");
  for (const auto& [load, name] :
       {std::pair{Load::Idle, "idle"}, {Load::Steady, "steady"}, {Load::Random, "random"}}) {
    // The same cycles on every engine must leave the same values and counters.
    const std::uint64_t reference = measure(mac, width, Engine::Full, load, 0, 64).checksum;
    const auto off = vexolin::JitLevel::Off;
    const bool same = measure(mac, width, Engine::Activity, load, 0, 64).checksum == reference &&
                      measure(mac, width, Engine::Levelled, load, 0, 64).checksum == reference &&
                      measure(mac, width, Engine::Block, load, 0, 64, off).checksum == reference &&
                      measure(mac, width, Engine::Block, load, 0, 64).checksum == reference;
    const Run full = measure(mac, width, Engine::Full, load, seconds);
    const Run activity = measure(mac, width, Engine::Activity, load, seconds);
    const Run levelled = measure(mac, width, Engine::Levelled, load, seconds);
    const Run block = measure(mac, width, Engine::Block, load, seconds, 0, off);
    const Run jit = measure(mac, width, Engine::Block, load, seconds);
    const double f = full.cycles_per_second;
    std::printf("%-8s %12.0f %12.0f %12.0f %12.0f %12.0f %8.1fx %8.1fx %8.1fx %8.1fx%s\n", name, f,
                activity.cycles_per_second, levelled.cycles_per_second, block.cycles_per_second,
                jit.cycles_per_second, activity.cycles_per_second / f,
                levelled.cycles_per_second / f, block.cycles_per_second / f,
                jit.cycles_per_second / f, same ? "" : "  (engines differ!)");
    std::printf(
        "%-8s cells evaluated per cycle: activity %.0f, levelled %.0f, block %.0f, jit %.0f\n", "",
        activity.evaluations_per_cycle, levelled.evaluations_per_cycle, block.evaluations_per_cycle,
        jit.evaluations_per_cycle);
  }
}
