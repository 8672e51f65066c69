#include "block_jit.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <unistd.h>

#if defined(VEXOLIN_HAS_JIT)
#include <asmjit/x86.h>
#endif

namespace vexolin {

namespace {

// What VEXOLIN_JIT allows; anything it does not name leaves every level allowed.
[[maybe_unused]] JitLevel environment_cap() {
  const char* text = std::getenv("VEXOLIN_JIT");
  if (!text) return JitLevel::Avx512;
  const std::string_view v = text;
  if (v == "off" || v == "0" || v == "interpreter") return JitLevel::Off;
  if (v == "sse") return JitLevel::Sse;
  if (v == "avx2") return JitLevel::Avx2;
  return JitLevel::Avx512;
}

}  // namespace

std::size_t default_code_limit() {
  // The cache a core can count on: the last level divided among the processors that share it.
  long cache = -1;
#if defined(_SC_LEVEL3_CACHE_SIZE)
  cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
  if (cache <= 0) cache = sysconf(_SC_LEVEL2_CACHE_SIZE);
#endif
  if (cache <= 0) cache = 8L << 20;
  long cpus = sysconf(_SC_NPROCESSORS_ONLN);
  if (cpus <= 0) cpus = 1;
  // Half of it for the code; the nets, counters and fan-out rows need the rest. Capped, since a
  // virtual machine may report the whole host's cache.
  return std::clamp<std::size_t>(std::size_t(cache / cpus / 2), std::size_t(1) << 20,
                                 std::size_t(32) << 20);
}

#if defined(VEXOLIN_HAS_JIT)

JitLevel jit_level(JitLevel requested) {
  static const JitLevel cap = [] {
    const asmjit::CpuFeatures::X86& x86 = asmjit::CpuInfo::host().features().x86();
    JitLevel host = JitLevel::Sse;
    if (x86.hasAVX2()) host = JitLevel::Avx2;
    if (x86.hasAVX512_BW()) host = JitLevel::Avx512;
    return std::min(host, environment_cap());
  }();
  return std::min(requested, cap);
}

BlockCode::~BlockCode() {
  if (memory_) asmjit::VirtMem::release(memory_, reserved_);
}

namespace {

using namespace asmjit;

constexpr unsigned kRows = 32;

// Bit r of the table: the output for row r.
unsigned row_bit(std::uint32_t table, unsigned row) {
  return (table >> row) & 1;
}

// The inputs the table depends on, as a mask over in[0..4].
unsigned support(std::uint32_t table) {
  unsigned inputs = 0;
  for (unsigned i = 0; i < kTableInputs; ++i) {
    for (unsigned r = 0; r < kRows; ++r) {
      if (row_bit(table, r) != row_bit(table, r ^ (1u << i))) {
        inputs |= 1u << i;
        break;
      }
    }
  }
  return inputs;
}

// Notes that the assembler failed; the code of a failed run is thrown away.
class FailureFlag : public ErrorHandler {
 public:
  void handleError(Error, const char*, BaseEmitter*) override { failed = true; }
  bool failed = false;
};

// Emits the functions of a run of blocks into one code buffer.
class Emitter {
 public:
  Emitter(CodeHolder& code, JitLevel level, NetId net_count)
      : a_(&code), level_(level), net_count_(net_count) {}

  // One block's function; its outputs are the nets base to base + count - 1.
  void block(std::span<const JitCell> cells) {
    const NetId base = cells.front().out;
    const auto count = static_cast<unsigned>(cells.size());
    // The 64 bytes compared lie inside the store: a block near its end reads a window that
    // ends with the store and shifts the mask back.
    const NetId window = std::min<NetId>(base, net_count_ - 64);
    const unsigned shift = base - window;
    load_old(window);
    for (const JitCell& cell : cells) this->cell(cell);
    compare(window);
    // Most runs of a woken block move something, but a run that moves nothing leaves the
    // counters' lines alone.
    const Label unchanged = a_.newLabel();
    a_.test(x86::rax, x86::rax);
    a_.jz(unchanged);
    add_counts(window);
    a_.bind(unchanged);
    if (shift) a_.shr(x86::rax, shift);
    if (count < 64) {
      a_.mov(x86::rcx, (std::uint64_t(1) << count) - 1);
      a_.and_(x86::rax, x86::rcx);
    }
    if (level_ != JitLevel::Sse) a_.vzeroupper();
#if defined(_WIN32)
    a_.pop(x86::rsi);
    a_.pop(x86::rdi);
#endif
    a_.ret();
  }

  void begin_function() {
    a_.align(AlignMode::kCode, 16);
#if defined(_WIN32)
    // The arguments arrive in rcx, rdx and r8 there, and rdi and rsi are the callee's to keep.
    a_.push(x86::rdi);
    a_.push(x86::rsi);
    a_.mov(x86::rdi, x86::rcx);
    a_.mov(x86::rsi, x86::rdx);
    a_.mov(x86::rdx, x86::r8);
#endif
  }
  std::size_t offset() const { return a_.offset(); }

 private:
  static x86::Mem net(NetId n, std::uint32_t size = 1) {
    return x86::ptr(x86::rdi, static_cast<std::int32_t>(n), size);
  }
  static x86::Mem rising(NetId n, std::uint32_t size) {
    return x86::ptr(x86::rsi, static_cast<std::int32_t>(n), size);
  }
  static x86::Mem falling(NetId n, std::uint32_t size) {
    return x86::ptr(x86::rdx, static_cast<std::int32_t>(n), size);
  }

  // The outputs' values before the block runs stay in vector registers, which the cells' code
  // never touches.
  void load_old(NetId window) {
    switch (level_) {
      case JitLevel::Avx512:
        a_.vmovdqu8(x86::zmm0, net(window, 64));
        break;
      case JitLevel::Avx2:
        a_.vmovdqu(x86::ymm0, net(window, 32));
        a_.vmovdqu(x86::ymm1, net(window + 32, 32));
        break;
      default:
        a_.movdqu(x86::xmm0, net(window, 16));
        a_.movdqu(x86::xmm1, net(window + 16, 16));
        a_.movdqu(x86::xmm2, net(window + 32, 16));
        a_.movdqu(x86::xmm3, net(window + 48, 16));
        break;
    }
  }

  // The change mask of the window in rax.
  void compare(NetId window) {
    switch (level_) {
      case JitLevel::Avx512:
        a_.vpcmpb(x86::k1, x86::zmm0, net(window, 64), 4);  // not equal
        a_.kmovq(x86::rax, x86::k1);
        return;
      case JitLevel::Avx2:
        a_.vpcmpeqb(x86::ymm2, x86::ymm0, net(window, 32));
        a_.vpcmpeqb(x86::ymm3, x86::ymm1, net(window + 32, 32));
        a_.vpmovmskb(x86::eax, x86::ymm2);
        a_.vpmovmskb(x86::ecx, x86::ymm3);
        a_.shl(x86::rcx, 32);
        a_.or_(x86::rax, x86::rcx);
        a_.not_(x86::rax);
        return;
      default: {
        const x86::Xmm old[] = {x86::xmm0, x86::xmm1, x86::xmm2, x86::xmm3};
        const x86::Gp part[] = {x86::rax, x86::rcx, x86::r9, x86::r8};
        for (unsigned i = 0; i < 4; ++i) {
          // Legacy SSE compares need aligned memory operands; the loads take any address.
          a_.movdqu(x86::xmm4, net(window + 16 * i, 16));
          a_.pcmpeqb(x86::xmm4, old[i]);
          a_.pmovmskb(part[i].r32(), x86::xmm4);
        }
        a_.shl(x86::rcx, 16);
        a_.or_(x86::rax, x86::rcx);
        a_.shl(x86::r9, 32);
        a_.or_(x86::rax, x86::r9);
        a_.shl(x86::r8, 48);
        a_.or_(x86::rax, x86::r8);
        a_.not_(x86::rax);
        return;
      }
    }
  }

  // Adds the window's changes to the narrow counters: values are bytes of 0 or 1, so the bytes
  // of new & ~old are 1 exactly where a net rose and those of old & ~new where one fell. Nets of
  // the window outside the block did not move and add 0.
  void add_counts(NetId window) {
    switch (level_) {
      case JitLevel::Avx512:
        a_.vmovdqu8(x86::zmm1, net(window, 64));
        a_.vpandnq(x86::zmm2, x86::zmm0, x86::zmm1);
        a_.vpaddb(x86::zmm2, x86::zmm2, rising(window, 64));
        a_.vmovdqu8(rising(window, 64), x86::zmm2);
        a_.vpandnq(x86::zmm3, x86::zmm1, x86::zmm0);
        a_.vpaddb(x86::zmm3, x86::zmm3, falling(window, 64));
        a_.vmovdqu8(falling(window, 64), x86::zmm3);
        return;
      case JitLevel::Avx2: {
        const x86::Ymm old[] = {x86::ymm0, x86::ymm1};
        for (unsigned i = 0; i < 2; ++i) {
          const NetId at = window + 32 * i;
          a_.vmovdqu(x86::ymm2, net(at, 32));
          a_.vpandn(x86::ymm3, old[i], x86::ymm2);
          a_.vpaddb(x86::ymm3, x86::ymm3, rising(at, 32));
          a_.vmovdqu(rising(at, 32), x86::ymm3);
          a_.vpandn(x86::ymm3, x86::ymm2, old[i]);
          a_.vpaddb(x86::ymm3, x86::ymm3, falling(at, 32));
          a_.vmovdqu(falling(at, 32), x86::ymm3);
        }
        return;
      }
      default: {
        // Legacy SSE needs aligned memory operands, so the counters pass through registers; each
        // old value's register is free once both directions are computed from it.
        const x86::Xmm old[] = {x86::xmm0, x86::xmm1, x86::xmm2, x86::xmm3};
        for (unsigned i = 0; i < 4; ++i) {
          const NetId at = window + 16 * i;
          a_.movdqu(x86::xmm4, net(at, 16));
          a_.movdqa(x86::xmm5, old[i]);
          a_.pandn(x86::xmm5, x86::xmm4);
          a_.pandn(x86::xmm4, old[i]);
          a_.movdqu(old[i], rising(at, 16));
          a_.paddb(old[i], x86::xmm5);
          a_.movdqu(rising(at, 16), old[i]);
          a_.movdqu(old[i], falling(at, 16));
          a_.paddb(old[i], x86::xmm4);
          a_.movdqu(falling(at, 16), old[i]);
        }
        return;
      }
    }
  }

  // One cell: its inputs loaded, its function computed from the inputs it depends on, its output
  // stored. Loads zero-extend to the whole register, so that no cell waits on the last one's
  // use of the register.
  void cell(const JitCell& c) {
    const unsigned used = support(c.table);
    NetId in[kTableInputs];
    unsigned k = 0, positions[kTableInputs];
    for (unsigned i = 0; i < kTableInputs; ++i) {
      if (used & (1u << i)) {
        positions[k] = i;
        in[k++] = c.in[i];
      }
    }
    // The table over the used inputs alone, row j naming input positions[b] at bit b.
    unsigned table = 0;
    for (unsigned j = 0; j < (1u << k); ++j) {
      unsigned row = 0;
      for (unsigned b = 0; b < k; ++b) row |= ((j >> b) & 1) << positions[b];
      table |= row_bit(c.table, row) << j;
    }
    switch (k) {
      case 0:
        a_.mov(net(c.out), table & 1);
        return;
      case 1:
        a_.movzx(x86::eax, net(in[0]));
        if (table == 1) a_.xor_(x86::eax, 1);
        a_.mov(net(c.out), x86::al);
        return;
      case 2:
        if (two_inputs(in, table)) {
          a_.mov(net(c.out), x86::al);
          return;
        }
        break;
      case 3:
        if (mux(in, table)) {
          a_.mov(net(c.out), x86::al);
          return;
        }
        break;
      default:
        break;
    }
    // Any other table: the row from the inputs, its bit tested in the table.
    a_.movzx(x86::eax, net(in[0]));
    for (unsigned b = 1; b < k; ++b) {
      a_.movzx(x86::ecx, net(in[b]));
      if (b < 4) {
        a_.lea(x86::eax, x86::ptr(x86::rax, x86::rcx, b));
      } else {
        a_.shl(x86::ecx, b);
        a_.or_(x86::eax, x86::ecx);
      }
    }
    a_.mov(x86::ecx, table);
    a_.bt(x86::ecx, x86::eax);
    a_.setc(net(c.out));
  }

  // Tables of two inputs that need both: an XOR, or an AND of the inputs or their complements,
  // complemented or not. The result in al.
  bool two_inputs(const NetId* in, unsigned table) {
    if (table == 0b0110 || table == 0b1001) {
      a_.movzx(x86::eax, net(in[0]));
      a_.xor_(x86::al, net(in[1]));
      if (table == 0b1001) a_.xor_(x86::eax, 1);
      return true;
    }
    const bool inverted = std::popcount(table) == 3;
    const unsigned single = inverted ? (~table & 0xF) : table;
    if (std::popcount(single) != 1) return false;
    // The one row where the AND holds: input b must be ((row >> b) & 1).
    const auto row = static_cast<unsigned>(std::countr_zero(single));
    a_.movzx(x86::eax, net(in[0]));
    if (!(row & 1)) a_.xor_(x86::eax, 1);
    if (row & 2) {
      a_.and_(x86::al, net(in[1]));
    } else {
      a_.movzx(x86::ecx, net(in[1]));
      a_.xor_(x86::ecx, 1);
      a_.and_(x86::eax, x86::ecx);
    }
    if (inverted) a_.xor_(x86::eax, 1);
    return true;
  }

  // A two-way multiplexer in any input position: out = s ? b : a, as a ^ ((a ^ b) & s).
  bool mux(const NetId* in, unsigned table) {
    for (unsigned s = 0; s < 3; ++s) {
      const unsigned x = s == 0 ? 1 : 0, y = s == 2 ? 1 : 2;
      // The table of s ? in[y] : in[x] over rows (in[0], in[1], in[2]).
      unsigned expected = 0;
      for (unsigned r = 0; r < 8; ++r) {
        expected |= (((r >> s) & 1) ? (r >> y) & 1 : (r >> x) & 1) << r;
      }
      if (table != expected) continue;
      a_.movzx(x86::eax, net(in[x]));
      a_.movzx(x86::ecx, net(in[y]));
      a_.xor_(x86::ecx, x86::eax);
      a_.and_(x86::cl, net(in[s]));
      a_.xor_(x86::eax, x86::ecx);
      return true;
    }
    return false;
  }

  x86::Assembler a_;
  JitLevel level_;
  NetId net_count_;
};

// Bytes of code at most per cell and per block, for the estimate made before emitting: per cell
// five loads with 32-bit displacements, the row arithmetic, the table and the store; per block
// the loads and compare of the window and the counters' update (44 instructions at SSE).
constexpr std::size_t kCellBytes = 72, kBlockBytes = 320;

}  // namespace

std::unique_ptr<BlockCode> compile_blocks(const JitCellSource& cells,
                                          std::span<const JitBlock> blocks, NetId net_count,
                                          JitLevel level, std::size_t code_limit) {
  if (level == JitLevel::Off || blocks.empty() || net_count < 64) return nullptr;
  // Displacements are signed 32 bits.
  if (net_count > NetId(0x7fff'ff00)) return nullptr;
  std::size_t estimate = 0;
  for (const JitBlock& b : blocks) estimate += kBlockBytes + kCellBytes * (b.end - b.first);
  if (estimate > (code_limit ? code_limit : default_code_limit())) return nullptr;

  std::unique_ptr<BlockCode> result(new BlockCode);
  result->level_ = level;
  result->functions_.assign(blocks.size(), nullptr);
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  result->reserved_ = (estimate + page - 1) / page * page;
  if (VirtMem::alloc(&result->memory_, result->reserved_, VirtMem::MemoryFlags::kAccessRW) !=
      kErrorOk) {
    result->memory_ = nullptr;
    return nullptr;
  }
  auto* const memory = static_cast<std::uint8_t*>(result->memory_);
  std::vector<std::size_t> offsets;
  std::vector<JitCell> block_cells;
  // Emitted 64 blocks at a time, so that the assembler's own buffer, which grows by doubling,
  // stays near a hundred kilobytes.
  constexpr std::size_t kBatch = 64;
  for (std::size_t start = 0; start < blocks.size(); start += kBatch) {
    const std::size_t stop = std::min(start + kBatch, blocks.size());
    CodeHolder code;
    FailureFlag failure;
    code.init(Environment::host());
    code.setErrorHandler(&failure);
    Emitter emit(code, level, net_count);
    offsets.assign(stop - start, 0);
    for (std::size_t i = start; i < stop; ++i) {
      emit.begin_function();
      offsets[i - start] = emit.offset();
      block_cells.resize(blocks[i].end - blocks[i].first);
      cells.read(cells.context, blocks[i].first, block_cells);
      emit.block(block_cells);
    }
    const CodeBuffer& buffer = code.textSection()->buffer();
    // Batches start on 64-byte boundaries, so that the functions' alignment holds in place.
    const std::size_t at = (result->used_ + 63) & ~std::size_t(63);
    if (failure.failed || at + buffer.size() > result->reserved_) return nullptr;
    std::memcpy(memory + at, buffer.data(), buffer.size());
    for (std::size_t i = start; i < stop; ++i) {
      result->functions_[i] =
          reinterpret_cast<BlockCode::Function>(memory + at + offsets[i - start]);
    }
    result->used_ = at + buffer.size();
  }
  // From here on the code is read-only and executable; no page is ever both writable and
  // executable.
  if (VirtMem::protect(result->memory_, result->reserved_, VirtMem::MemoryFlags::kAccessRX) !=
      kErrorOk) {
    return nullptr;
  }
  return result;
}

#else

JitLevel jit_level(JitLevel) {
  return JitLevel::Off;
}

BlockCode::~BlockCode() = default;

std::unique_ptr<BlockCode> compile_blocks(const JitCellSource&, std::span<const JitBlock>, NetId,
                                          JitLevel, std::size_t) {
  return nullptr;
}

#endif

std::unique_ptr<BlockCode> compile_blocks(std::span<const JitCell> cells,
                                          std::span<const JitBlock> blocks, NetId net_count,
                                          JitLevel level, std::size_t code_limit) {
  const JitCellSource source{
      &cells, [](const void* context, std::uint32_t first, std::span<JitCell> out) {
        const auto& list = *static_cast<const std::span<const JitCell>*>(context);
        std::copy_n(list.begin() + first, out.size(), out.begin());
      }};
  return compile_blocks(source, blocks, net_count, level, code_limit);
}

}  // namespace vexolin
