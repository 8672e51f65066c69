// Load speed and peak memory of Design::create on generated gate-level netlists laid out as
// Yosys writes them.
//
//   load_bench [DIR] [WIDTH...]     writes DIR/mac<W>.json and .torder (cached) for each width
//                                   (default 130 and 224: about 100k and 300k cells) and measures
//                                   each file in fresh processes
//   load_bench create JSON TORDER   one Design::create; prints seconds and peak RSS
//   load_bench stages JSON TORDER   the steps of Design::create one after the other, timed
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "cell/factory.h"
#include "design.h"
#include "file_io.h"
#include "mac_netlist.h"
#include "netlist/netlist.h"
#include "netlist/torder.h"
#include "netlist/wrapper.h"
#include "simdjson.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

double current_rss_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

double file_mb(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return 0;
  return double(st.st_size) / 1e6;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "load_bench: %s\n", message.c_str());
  std::exit(1);
}

template <class T>
T must(vexolin::Result<T> r, const char* what) {
  if (!r) die(std::string(what) + ": " + r.error().display());
  return std::move(r).value();
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int run_create(const std::string& json, const std::string& torder) {
  const double cpu_before = cpu_seconds();
  const auto start = Clock::now();
  auto design = vexolin::Design::create(json, torder, std::nullopt, std::nullopt, nullptr);
  const double total = seconds_since(start);
  const double cpu = cpu_seconds() - cpu_before;
  if (!design) die("create: " + design.error().display());
  std::printf("create %.4f cpu %.4f rss %.1f cells %zu nets %u\n", total, cpu, peak_rss_mb(),
              design->cell_count(), design->store().net_count());
  return 0;
}

// The steps Design::create takes, through the same public functions. The design's own
// construction (store, fan-out, ports) is what the full run takes beyond their sum.
int run_stages(const std::string& json, const std::string& torder_path) {
  auto start = Clock::now();
  {
    auto text = must(vexolin::read_file(json, simdjson::SIMDJSON_PADDING), "read");
  }
  const double read = seconds_since(start);
  start = Clock::now();
  auto netlist = must(vexolin::read_netlist(json), "netlist");
  const double reader = seconds_since(start);
  const double rss_netlist = current_rss_mb();
  {
    const struct mallinfo2 mi = mallinfo2();
    std::fprintf(stderr, "netlist heap in use %.1f MB, mmapped %.1f MB\n",
                 double(mi.uordblks) / 1048576.0, double(mi.hblkhd) / 1048576.0);
  }
  start = Clock::now();
  const auto torder = must(vexolin::read_torder(torder_path), "torder");
  const double order = seconds_since(start);
  start = Clock::now();
  auto wrapper =
      must(vexolin::NetlistWrapper::build(std::move(netlist), std::nullopt, torder, std::nullopt),
           "wrapper");
  const double wrap = seconds_since(start);
  const double rss_wrapper = current_rss_mb();
  start = Clock::now();
  std::vector<vexolin::CellInstance> cells;
  cells.reserve(wrapper.cells().size());
  for (const vexolin::RtlId& id : wrapper.cells()) {
    cells.push_back(must(vexolin::create_cell(id, wrapper, nullptr), "cell"));
  }
  const double build = seconds_since(start);
  std::printf("read %.4f parse %.4f torder %.4f wrapper %.4f cells %.4f\n", read, reader - read,
              order, wrap, build);
  std::fprintf(stderr, "rss after: netlist %.1f wrapper %.1f cells %.1f peak %.1f\n", rss_netlist,
               rss_wrapper, current_rss_mb(), peak_rss_mb());
  return 0;
}

std::string self_path() {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) die("cannot find own executable");
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Runs this program again with `args` in a fresh process and returns the numbers after each of
// `keys` in its output.
std::vector<double> child(const std::string& args, const std::vector<std::string>& keys) {
  const std::string command = "'" + self_path() + "' " + args;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) die("cannot run " + command);
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pclose(pipe) != 0) die("child failed: " + command);
  std::vector<double> values;
  for (const std::string& key : keys) {
    const std::size_t at = out.find(key + " ");
    if (at == std::string::npos) die("no " + key + " in: " + out);
    values.push_back(std::atof(out.c_str() + at + key.size() + 1));
  }
  return values;
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) die("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "create") return run_create(args[1], args[2]);
  if (args.size() == 3 && args[0] == "stages") return run_stages(args[1], args[2]);

  const std::string dir = args.empty() ? "build/load_netlists" : args[0];
  std::vector<int> widths;
  for (std::size_t i = 1; i < args.size(); ++i) widths.push_back(std::atoi(args[i].c_str()));
  if (widths.empty()) widths = {130, 224};
  const int repeats =
      std::getenv("LOAD_BENCH_REPEATS") ? std::atoi(std::getenv("LOAD_BENCH_REPEATS")) : 5;
  mkdir(dir.c_str(), 0777);

  // Wall-clock stages and total; "cpu s" is the process's CPU time for the whole load, less
  // disturbed than wall time on a shared machine.
  std::printf("%8s %7s %7s %7s %7s %7s %7s %7s %8s %7s %7s %8s %6s\n", "cells", "MB", "read",
              "parse", "torder", "wrapper", "cells", "rest", "total s", "MB/s", "cpu s", "peak MB",
              "xfile");
  for (const int width : widths) {
    const std::string base = dir + "/mac" + std::to_string(width);
    const std::string json = base + ".json", torder = base + ".torder";
    int cell_count = 0;
    {
      const vexolin::bench::MacNetlist mac(width);
      cell_count = mac.cells();
      if (file_mb(json) == 0) write_file(json, mac.yosys_json());
      if (file_mb(torder) == 0) write_file(torder, mac.yosys_torder());
    }
    const double mb = file_mb(json);
    // Best of several fresh processes: the machine is shared and timings are noisy.
    std::vector<double> best_stages(5, 1e30);
    double best_total = 1e30, best_cpu = 1e30, peak = 0;
    for (int r = 0; r < repeats; ++r) {
      const auto stages = child("stages '" + json + "' '" + torder + "'",
                                {"read", "parse", "torder", "wrapper", "cells"});
      for (std::size_t i = 0; i < stages.size(); ++i) {
        best_stages[i] = std::min(best_stages[i], stages[i]);
      }
      const auto created =
          child("create '" + json + "' '" + torder + "'", {"create", "cpu", "rss"});
      best_total = std::min(best_total, created[0]);
      best_cpu = std::min(best_cpu, created[1]);
      peak = std::max(peak, created[2]);
    }
    double parts = 0;
    for (double s : best_stages) parts += s;
    std::printf("%8d %7.1f %7.3f %7.3f %7.3f %7.3f %7.3f %7.3f %8.3f %7.1f %7.3f %8.1f %6.2f\n",
                cell_count, mb, best_stages[0], best_stages[1], best_stages[2], best_stages[3],
                best_stages[4], best_total - parts, best_total, mb / best_total, best_cpu, peak,
                peak / mb);
  }
  return 0;
}
