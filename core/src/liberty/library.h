// Cell types read from Liberty files: each cell compiled once into the model its records run,
// or refused with the reason why it cannot be simulated exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cell/kind.h"
#include "liberty/function.h"
#include "liberty/syntax.h"
#include "result.h"
#include "text.h"

namespace vexolin {

/// Most inputs and state variables of one Liberty cell together.
inline constexpr std::size_t kMaxLibertyVariables = 64;

enum class LibertyForm : std::uint8_t {
  NoLogic,        ///< fill, tap, decap, diode, antenna: no output, nothing to evaluate
  Combinational,  ///< outputs are functions of the inputs
  FlipFlop,       ///< an `ff` group: state changes at a clock edge or while clear/preset hold
  Latch,          ///< a `latch` group: state follows its data while enabled
  StateTable,     ///< a level-sensitive `statetable` (integrated clock gates)
};

/// Text of a form as reports show it: "no logic", "combinational", "flip-flop", ...
std::string_view liberty_form_name(LibertyForm form);

/// One input pin of a cell as the netlist connects it: a pin name and, for a member of a bus,
/// its position in the bus's net list.
struct LibertyPin {
  std::string name;
  std::uint32_t bit = 0;
  std::string label;  ///< the name expressions use: `A` or `A[3]`
};

/// A compiled cell type. Variables of its functions are numbered: the inputs first, then the
/// state variables (IQ and IQN of an ff or latch, the nodes of a statetable).
///
/// A flip-flop's state becomes `async_next` while `async_active` (clear or preset) holds, else
/// `next` at each rise of `clock` (`clocked_on`); a latch's or statetable's state becomes `next`
/// at every evaluation. Outputs whose function reads an input are written at every
/// evaluation; those that read only the state are written when it changes.
struct LibertyCellModel {
  std::string name;
  LibertyForm form = LibertyForm::NoLogic;
  std::string refusal;  ///< why the cell cannot be simulated; empty when it can
  std::vector<LibertyPin> inputs;
  std::vector<LibertyPin> outputs;
  std::vector<std::string> state_names;
  std::vector<BoolFunction> output_functions;
  BoolFunction clock;
  BoolFunction async_active;
  std::vector<BoolFunction> async_next;
  std::vector<BoolFunction> next;
  std::uint8_t initial_state = 0;  ///< state variable k at bit k after construction and reset
  /// Per input: how the cell uses it (Read, Sample) or not at all (absent from `used`).
  std::vector<NetUse> input_use;
  std::vector<std::uint8_t> input_used;
  /// Per output: its function reads an input, so it is written at every evaluation.
  std::vector<std::uint8_t> output_reads_inputs;

  bool sequential() const {
    return form == LibertyForm::FlipFlop || form == LibertyForm::Latch ||
           form == LibertyForm::StateTable;
  }
};

/// The cells of one or more Liberty files, by name.
///
/// Files are read in the order given; a cell name defined again replaces the earlier cell. The
/// library is immutable once loaded, and the records built from it point at its models, so a
/// design keeps the library it was built with.
class CellLibrary {
 public:
  /// Reads and compiles the files (plain or gzip).
  static Result<std::shared_ptr<const CellLibrary>> load(const std::vector<std::string>& paths);
  /// The same from parsed top-level groups (normally one `library` group per file).
  static Result<std::shared_ptr<const CellLibrary>> from_groups(
      const std::vector<std::vector<LibertyGroup>>& files);

  /// The model of a cell name, or nullptr; exact, case-sensitive.
  const LibertyCellModel* find(std::string_view type) const;
  /// Every cell, in file order (a replaced cell keeps its first position).
  const std::vector<std::unique_ptr<LibertyCellModel>>& cells() const { return cells_; }

 private:
  std::vector<std::unique_ptr<LibertyCellModel>> cells_;
  std::unordered_map<std::string, LibertyCellModel*, TextHash, std::equal_to<>> by_name_;
};

/// Compiles one `cell` group; never fails, a cell that cannot be simulated exactly carries its
/// refusal. `types` holds the library's `type` groups for bus widths.
LibertyCellModel compile_liberty_cell(const LibertyGroup& cell,
                                      const std::vector<const LibertyGroup*>& types);

/// Builds the record of a netlist cell of a Liberty type; fails for a refused type or a missing
/// pin.
Result<CellInstance> build_liberty_cell(const LibertyCellModel& model,
                                        const ConnectionMap& connections);

/// The record of a cell that connects nothing, which does nothing.
Result<CellInstance> build_unconnected_cell();

}  // namespace vexolin
