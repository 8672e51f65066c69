// Machine code for the block engine: each block whose cells all own their outputs becomes one
// straight-line function, emitted when the design is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bit.h"
#include "cell/kind.h"
#include "signal/signal_store.h"

namespace vexolin {

/// The instruction sets emitted code may use, lowest first; Off leaves every block to the
/// interpreter.
enum class JitLevel : std::uint8_t { Off, Sse, Avx2, Avx512 };

/// The highest level at or below `requested` that this build and processor can run, and that
/// the VEXOLIN_JIT environment variable allows ("off", "sse", "avx2", "avx512"; read once):
/// Off on other architectures and builds without the assembler.
JitLevel jit_level(JitLevel requested);

/// One cell of a compiled block: its inputs, its output and its table over 32 rows (row r
/// being the values of in[i] at bit i of r), repeated over the inputs it does not use.
struct JitCell {
  NetId in[kTableInputs];
  NetId out;
  std::uint32_t table;
};

/// The cells of one block, [first, end) of the cell list; its outputs must be the contiguous
/// nets cells[first].out onwards, one per cell in order.
struct JitBlock {
  std::uint32_t first, end;
};

/// Where the emitter reads the cells of a request: `read` fills `out` with the cells
/// [first, first + out.size()) of the list, one block at a time, so that a caller keeping its
/// cells in another form never holds a copy of the whole list.
struct JitCellSource {
  const void* context = nullptr;
  void (*read)(const void* context, std::uint32_t first, std::span<JitCell> out) = nullptr;
};

/// The emitted code of a set of blocks, in memory that is never writable and executable at once:
/// written while only writable, then made read-only and executable for good.
class BlockCode {
 public:
  /// Evaluates every cell of its block in order on the store's value array, writing each output
  /// without a check, adds 1 to the `rising` or `falling` byte of each output that rose or fell
  /// (the store's narrow counters, indexed like `values`), and returns the mask of the cells
  /// (bit k: the block's cell k) whose output now differs from what it held before.
  using Function = std::uint64_t (*)(Bit* values, std::uint8_t* rising, std::uint8_t* falling);

  BlockCode(const BlockCode&) = delete;
  BlockCode& operator=(const BlockCode&) = delete;
  ~BlockCode();

  /// The function of block `index` of the request, or null for one left to the interpreter.
  Function function(std::size_t index) const { return functions_[index]; }
  JitLevel level() const { return level_; }
  /// Bytes of code emitted, and the mapping that holds them.
  std::size_t code_bytes() const { return used_; }
  const void* memory() const { return memory_; }
  std::size_t mapped_bytes() const { return reserved_; }

 private:
  friend std::unique_ptr<BlockCode> compile_blocks(const JitCellSource&, std::span<const JitBlock>,
                                                   NetId, JitLevel, std::size_t);
  BlockCode() = default;

  void* memory_ = nullptr;
  std::size_t reserved_ = 0;
  std::size_t used_ = 0;
  JitLevel level_ = JitLevel::Off;
  std::vector<Function> functions_;
};

/// Code for `blocks` over `cells` on a store of `net_count` nets at `level` (already capped by
/// jit_level()), or null when nothing is compiled: the level is Off, the code would exceed
/// `code_limit` bytes (0: a share of the last-level cache, see default_code_limit), or the
/// assembler failed. Blocks whose nets the code cannot address get no function.
std::unique_ptr<BlockCode> compile_blocks(std::span<const JitCell> cells,
                                          std::span<const JitBlock> blocks, NetId net_count,
                                          JitLevel level, std::size_t code_limit);
/// The same with the cells read from `cells` a block at a time.
std::unique_ptr<BlockCode> compile_blocks(const JitCellSource& cells,
                                          std::span<const JitBlock> blocks, NetId net_count,
                                          JitLevel level, std::size_t code_limit);

/// The most code worth emitting on this machine: beyond it the code of one pass no longer stays
/// in the cache, and fetching it costs more than the interpreter's loop over its compact tables.
std::size_t default_code_limit();

}  // namespace vexolin
