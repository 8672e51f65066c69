// What recording switching activity and writing a VCD cost: clock cycles per second of the
// levelled and Full engines on a generated gate-level multiply-accumulate, with nothing
// recorded, while recording activity, and while tracing every named net to a VCD file.
//
//   recording_bench [WIDTH] [SECONDS] [LOAD]     LOAD: idle, steady or random (default random)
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

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

Design build(const MacNetlist& mac) {
  auto netlist = vexolin::parse_netlist(mac.json());
  if (!netlist) std::exit(1);
  auto design =
      Design::from_netlist(std::move(netlist).value(), vexolin::Torder::parse(mac.torder()),
                           std::nullopt, std::nullopt, nullptr);
  if (!design || !design->set_clock(2, 1).ok()) std::exit(1);
  return std::move(design).value();
}

vexolin::BitVec random_bits(std::mt19937_64& rng, std::size_t n) {
  vexolin::BitVec bits(n);
  for (auto& b : bits) b = vexolin::Bit(rng() & 1);
  return bits;
}

enum class Mode { Plain, Activity, Trace };

double measure(const MacNetlist& mac, int width, Engine engine, Mode mode, const std::string& load,
               double seconds) {
  Design d = build(mac);
  d.set_engine(engine);
  std::mt19937_64 rng(42);
  if (!d.drive_port("a", random_bits(rng, width)).ok()) std::exit(1);
  if (!d.drive_port("b", load == "idle" ? vexolin::BitVec(width, 0) : random_bits(rng, width))
           .ok()) {
    std::exit(1);
  }
  if (!d.eval_clocked(1).ok()) std::exit(1);
  const std::string vcd = "/tmp/vexolin_recording_bench.vcd";
  if (mode == Mode::Activity && !d.start_recording().ok()) std::exit(1);
  if (mode == Mode::Trace) {
    std::vector<vexolin::TraceVar> vars;
    std::size_t code = 0;
    for (const auto& [id, nets] : d.wrapper().nets())
      vars.push_back({"v" + std::to_string(code++), nets});
    if (!d.start_trace(vcd, "$enddefinitions $end\n", std::move(vars)).ok()) std::exit(1);
  }
  const double start = cpu_seconds();
  std::uint64_t cycles = 0;
  while (cpu_seconds() - start < seconds) {
    for (int i = 0; i < 16; ++i) {
      if (load == "random") {
        if (!d.drive_port("a", random_bits(rng, width)).ok()) std::exit(1);
        if (!d.drive_port("b", random_bits(rng, width)).ok()) std::exit(1);
      }
      if (!d.eval_clocked(1).ok()) std::exit(1);
    }
    cycles += 16;
  }
  const double elapsed = cpu_seconds() - start;
  if (mode == Mode::Activity && !d.stop_recording().ok()) std::exit(1);
  if (mode == Mode::Trace) {
    if (!d.stop_trace().ok()) std::exit(1);
    std::remove(vcd.c_str());
  }
  return double(cycles) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  const int width = argc > 1 ? std::atoi(argv[1]) : 40;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  const std::string load = argc > 3 ? argv[3] : "random";
  const MacNetlist mac(width);
  std::printf("%d-bit multiply-accumulate, %d cells, %s inputs; cycles/s (CPU time)\n", width,
              mac.cells(), load.c_str());
  std::printf("%-9s %12s %12s %8s %12s %8s\n", "engine", "plain", "activity", "cost", "vcd",
              "cost");
  for (const auto& [engine, name] : {std::pair{Engine::Block, "block"},
                                     {Engine::Levelled, "levelled"},
                                     {Engine::Activity, "activity"},
                                     {Engine::Full, "full"}}) {
    const double plain = measure(mac, width, engine, Mode::Plain, load, seconds);
    const double recording = measure(mac, width, engine, Mode::Activity, load, seconds);
    const double trace = measure(mac, width, engine, Mode::Trace, load, seconds);
    std::printf("%-9s %12.0f %12.0f %7.1f%% %12.0f %7.1f%%\n", name, plain, recording,
                100 * (plain / recording - 1), trace, 100 * (plain / trace - 1));
  }
}
