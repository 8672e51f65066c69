// The reference loop and the two activity engines behind the evaluator interface.
#include <algorithm>
#include <utility>

#include "activity.h"
#include "block.h"
#include "eval.h"
#include "evaluator.h"

namespace vexolin {

namespace {

// Puts records[from[k]] at k for every k, in place: records move along the permutation's
// cycles, never copied (their state bytes go with them), and no second list is ever held.
void permute(std::vector<CellInstance>& records, const std::vector<std::uint32_t>& from) {
  std::vector<bool> placed(records.size(), false);
  for (std::size_t start = 0; start < records.size(); ++start) {
    if (placed[start]) continue;
    CellInstance held = std::move(records[start]);
    std::size_t k = start;
    while (from[k] != start) {
      records[k] = std::move(records[from[k]]);
      placed[k] = true;
      k = from[k];
    }
    records[k] = std::move(held);
    placed[k] = true;
  }
}

// Every cell in every pass, in list order.
class FullEvaluator final : public Evaluator {
 public:
  explicit FullEvaluator(std::vector<CellInstance> cells)
      : cells_(std::move(cells)), scratch_(scratch_for(cells_)) {}

  Result<std::uint64_t> settle(SignalStore& store, std::uint64_t max_passes) override {
    Result<std::uint64_t> passes = vexolin::settle(cells_, store, scratch_, max_passes);
    // A failed settle made exactly `max_passes` passes.
    evaluations_ += (passes ? passes.value() : max_passes) * cells_.size();
    // Nobody wakes the reference loop; the notes are dropped so that they cannot pile up, once
    // a log that wants them has them. Every write of this loop goes through the store's notes.
    if (log_) {
      store.take_changes([this](NetId n) { log_->note(n); });
    } else {
      store.take_changes([](NetId) {});
    }
    return passes;
  }
  void set_change_log(ChangeLog* log) override { log_ = log; }
  void wake_all() override {}
  CellInstance& cell(std::size_t index) override { return cells_[index]; }
  std::size_t cell_count() const override { return cells_.size(); }
  std::uint64_t evaluations() const override { return evaluations_; }
  std::vector<CellInstance> take_cells() override { return std::move(cells_); }

 private:
  std::vector<CellInstance> cells_;
  EvalScratch scratch_;
  std::uint64_t evaluations_ = 0;
  ChangeLog* log_ = nullptr;
};

// The activity engine over the list order.
class ActivityEvaluator final : public Evaluator {
 public:
  ActivityEvaluator(std::vector<CellInstance> cells, NetId net_count)
      : cells_(std::move(cells)), scratch_(scratch_for(cells_)), engine_(cells_, net_count) {}

  Result<std::uint64_t> settle(SignalStore& store, std::uint64_t max_passes) override {
    return engine_.settle(cells_, store, scratch_, max_passes, log_);
  }
  void set_change_log(ChangeLog* log) override { log_ = log; }
  void wake_all() override { engine_.wake_all(); }
  CellInstance& cell(std::size_t index) override { return cells_[index]; }
  std::size_t cell_count() const override { return cells_.size(); }
  std::uint64_t evaluations() const override { return engine_.evaluations(); }
  std::vector<CellInstance> take_cells() override { return std::move(cells_); }

 private:
  std::vector<CellInstance> cells_;
  EvalScratch scratch_;
  ActivityEngine engine_;
  ChangeLog* log_ = nullptr;
};

// The activity engine over the records regrouped in level order.
class LevelledEvaluator final : public Evaluator {
 public:
  LevelledEvaluator(std::vector<CellInstance> cells, NetId net_count)
      : cells_(std::move(cells)), scratch_(scratch_for(cells_)) {
    // Built from the list layout, before the records move; the order itself is not kept, as
    // the positions undo it.
    const LevelOrder levels = level_order(cells_, net_count);
    position_.resize(cells_.size());
    for (std::uint32_t k = 0; k < levels.order.size(); ++k) position_[levels.order[k]] = k;
    engine_ = ActivityEngine(cells_, net_count, &levels);
    permute(cells_, levels.order);
  }

  Result<std::uint64_t> settle(SignalStore& store, std::uint64_t max_passes) override {
    return engine_.settle(cells_, store, scratch_, max_passes, log_);
  }
  void set_change_log(ChangeLog* log) override { log_ = log; }
  void wake_all() override { engine_.wake_all(); }
  CellInstance& cell(std::size_t index) override { return cells_[position_[index]]; }
  std::size_t cell_count() const override { return cells_.size(); }
  std::uint64_t evaluations() const override { return engine_.evaluations(); }
  std::vector<CellInstance> take_cells() override {
    permute(cells_, position_);
    return std::move(cells_);
  }

 private:
  std::vector<CellInstance> cells_;
  EvalScratch scratch_;
  std::vector<std::uint32_t> position_;  // list index to position in level order
  ActivityEngine engine_;
  ChangeLog* log_ = nullptr;
};

// The block engine over the records regrouped in its plan's order.
class BlockEvaluator final : public Evaluator {
 public:
  BlockEvaluator(std::vector<CellInstance> cells, NetId net_count, const EvaluatorOptions& options,
                 BlockPlan* given)
      : cells_(std::move(cells)), scratch_(scratch_for(cells_)) {
    BlockPlan plan = given ? BlockPlan{} : plan_blocks(cells_, net_count);
    BlockPlan& use = given ? *given : plan;
    position_.resize(cells_.size());
    for (std::uint32_t k = 0; k < use.order.size(); ++k) position_[use.order[k]] = k;
    permute(cells_, use.order);
    // position_ holds the order now. Freed before the engine allocates its arrays, so that
    // they can take its place.
    std::vector<std::uint32_t>().swap(use.order);
    engine_ =
        BlockEngine(cells_, use, net_count, std::clamp<std::uint32_t>(options.block_cells, 1, 64),
                    options.jit, options.jit_code_limit);
  }

  Result<std::uint64_t> settle(SignalStore& store, std::uint64_t max_passes) override {
    return engine_.settle(cells_, store, scratch_, max_passes, log_);
  }
  void set_change_log(ChangeLog* log) override { log_ = log; }
  void wake_all() override { engine_.wake_all(); }
  CellInstance& cell(std::size_t index) override { return cells_[position_[index]]; }
  std::size_t cell_count() const override { return cells_.size(); }
  std::uint64_t evaluations() const override { return engine_.evaluations(); }
  std::vector<CellInstance> take_cells() override {
    permute(cells_, position_);
    return std::move(cells_);
  }
  std::size_t compiled_blocks() const override { return engine_.compiled_blocks(); }

 private:
  std::vector<CellInstance> cells_;
  EvalScratch scratch_;
  std::vector<std::uint32_t> position_;  // list index to position in plan order
  BlockEngine engine_;
  ChangeLog* log_ = nullptr;
};

}  // namespace

std::unique_ptr<Evaluator> make_evaluator(Engine engine, std::vector<CellInstance> cells,
                                          NetId net_count, const EvaluatorOptions& options,
                                          BlockPlan* plan) {
  switch (engine) {
    case Engine::Activity:
      return std::make_unique<ActivityEvaluator>(std::move(cells), net_count);
    case Engine::Levelled:
      return std::make_unique<LevelledEvaluator>(std::move(cells), net_count);
    case Engine::Block:
      return std::make_unique<BlockEvaluator>(std::move(cells), net_count, options, plan);
    case Engine::Full:
      break;
  }
  return std::make_unique<FullEvaluator>(std::move(cells));
}

}  // namespace vexolin
