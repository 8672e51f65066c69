// Any bytes through the saved-state decoder (a pickled design carries them), and every state it
// takes restored into a small counter design, which must still simulate with its constants
// intact. A decoded state encodes back to exactly the bytes it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "design.h"
#include "netlist/netlist.h"
#include "netlist/torder.h"

namespace {

constexpr std::string_view kCounter =
    R"({"modules":{"top":{"attributes":{"top":"1"},)"
    R"("ports":{"clk":{"direction":"input","bits":[2]},"q":{"direction":"output","bits":[3,4]}},)"
    R"("cells":{"add":{"type":"$add","parameters":{"A_SIGNED":"0","B_SIGNED":"0",)"
    R"("A_WIDTH":"10","B_WIDTH":"1","Y_WIDTH":"10"},)"
    R"("connections":{"A":[3,4],"B":["1"],"Y":[5,6]}},)"
    R"("ff":{"type":"$dff","parameters":{"CLK_POLARITY":"1","WIDTH":"10"},)"
    R"("connections":{"CLK":[2],"D":[5,6],"Q":[3,4]}}},)"
    R"("netnames":{"clk":{"bits":[2]},"q":{"bits":[3,4]},"next":{"bits":[5,6]}}}}})";

std::optional<vexolin::Design> counter() {
  vexolin::Result<vexolin::Netlist> netlist = vexolin::parse_netlist(kCounter);
  if (!netlist) std::abort();
  const vexolin::Torder order = vexolin::Torder::parse("module top\n  cell add\n  cell ff\n");
  vexolin::Result<vexolin::Design> built = vexolin::Design::from_netlist(
      std::move(netlist).value(), order, std::nullopt, std::nullopt, nullptr);
  if (!built) std::abort();
  return std::move(built).value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vexolin::Result<vexolin::DesignState> state = vexolin::decode_state(bytes);
  if (!state) return 0;
  if (vexolin::encode_state(*state) != bytes) std::abort();

  std::optional<vexolin::Design> design = counter();
  if (!design->restore_foreign_state(std::move(state).value())) return 0;
  (void)design->settle();
  (void)design->eval_clocked(2);
  const vexolin::SignalStore& store = design->store();
  if (store.get(0) != 0 || store.get(1) != 1) std::abort();
  for (vexolin::NetId net = 0; net < store.net_count(); ++net) {
    if (store.get(net) > 1) std::abort();
  }
  return 0;
}
