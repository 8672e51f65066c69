#include "trace_writer.h"

#include <cerrno>
#include <cstring>

namespace vexolin {

TraceWriter::TraceWriter(std::FILE* file, std::string path, std::vector<TraceVar> vars,
                         NetId net_count)
    : file_(file),
      path_(std::move(path)),
      buffer_(std::size_t(1) << 20),
      vars_(std::move(vars)),
      last_(vars_.size()),
      net_offsets_(std::size_t(net_count) + 1, 0),
      dirty_(vars_.size(), 0) {
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  // Per net, the variables that hold it: counted, then filled in place.
  for (const TraceVar& var : vars_) {
    for (const NetId n : var.nets) ++net_offsets_[n + 1];
  }
  for (NetId n = 0; n < net_count; ++n) net_offsets_[n + 1] += net_offsets_[n];
  net_vars_.resize(net_offsets_[net_count]);
  std::vector<std::uint32_t> next(net_offsets_.begin(), net_offsets_.end() - 1);
  // A net held twice by one variable lists it twice; mark() skips a variable already marked.
  for (std::uint32_t v = 0; v < vars_.size(); ++v) {
    for (const NetId n : vars_[v].nets) net_vars_[next[n]++] = v;
  }
}

TraceWriter::~TraceWriter() {
  if (file_) std::fclose(file_);
}

Result<std::unique_ptr<TraceWriter>> TraceWriter::open(const std::string& path,
                                                       const std::string& header,
                                                       std::vector<TraceVar> vars,
                                                       const SignalStore& store,
                                                       std::uint64_t now) {
  for (const TraceVar& var : vars) {
    for (const NetId n : var.nets) {
      if (n >= store.net_count()) return SimError::missing_net(n);
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return SimError::io(path + ": " + std::strerror(errno));
  std::unique_ptr<TraceWriter> writer(
      new TraceWriter(file, path, std::move(vars), store.net_count()));
  std::fputs(header.c_str(), file);
  writer->stamp(now);
  std::fputs("$dumpvars\n", file);
  for (std::uint32_t v = 0; v < writer->vars_.size(); ++v) {
    writer->format(v, store);
    std::fputs(writer->line_.c_str(), file);
  }
  std::fputs("$end\n", file);
  return writer;
}

bool TraceWriter::format(std::uint32_t v, const SignalStore& store) {
  const TraceVar& var = vars_[v];
  std::string& last = last_[v];
  const std::size_t width = var.nets.size();
  // The value text, most significant bit first, is compared with the last one written in place.
  bool differs = last.size() != width;
  last.resize(width);
  for (std::size_t i = 0; i < width; ++i) {
    const char c = char('0' + store.get(var.nets[width - 1 - i]));
    differs |= last[i] != c;
    last[i] = c;
  }
  line_.clear();
  if (width == 1) {
    line_ += last;
  } else {
    line_ += 'b';
    line_ += last;
    line_ += ' ';
  }
  line_ += var.code;
  line_ += '\n';
  return differs;
}

void TraceWriter::stamp(std::uint64_t now) {
  if (any_stamp_ && now == stamped_) return;
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(now));
  stamped_ = now;
  any_stamp_ = true;
}

void TraceWriter::time_point(const SignalStore& store, std::uint64_t now) {
  for (const std::uint32_t v : pending_) {
    dirty_[v] = 0;
    if (!format(v, store)) continue;
    stamp(now);
    std::fputs(line_.c_str(), file_);
  }
  pending_.clear();
}

Status TraceWriter::close(std::uint64_t now) {
  stamp(now);
  const bool failed = std::ferror(file_) != 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (failed || closed != 0) return SimError::io(path_ + ": write failed");
  return {};
}

}  // namespace vexolin
