// The regular-expression engine's compiler: a syntax tree to a Pike VM program.
#include <algorithm>

#include "url/detail/regex_program.hpp"

namespace velix::regex::detail {
namespace {

class Compiler {
 public:
  Compiler(const std::vector<Node>& nodes, Regex::Program& program) : nodes_(nodes), program_(program) {}

  bool compile(std::size_t root) {
    emit({Op::save, 0});
    if (!emit_node(root)) return false;
    emit({Op::save, 1});
    emit({Op::match});
    return !too_large_;
  }

 private:
  std::uint32_t here() const { return static_cast<std::uint32_t>(program_.code.size()); }

  void emit(Inst inst) {
    if (program_.code.size() >= max_program_size) {
      too_large_ = true;
      return;
    }
    program_.code.push_back(inst);
  }

  void patch(std::uint32_t at, std::uint32_t x, std::uint32_t y) {
    if (at < program_.code.size()) program_.code[at].x = x, program_.code[at].y = y;
  }

  // Emits a split whose preferred branch is the next instruction (greedy) or the patched exit (lazy).
  std::uint32_t emit_split_placeholder() {
    const std::uint32_t at = here();
    emit({Op::split});
    return at;
  }
  void patch_split(std::uint32_t at, std::uint32_t body, std::uint32_t exit, bool greedy) {
    greedy ? patch(at, body, exit) : patch(at, exit, body);
  }

  bool emit_node(std::size_t index) {
    if (too_large_) return false;
    const Node& node = nodes_[index];
    switch (node.kind) {
      case NodeKind::empty:
        break;
      case NodeKind::set:
        emit({Op::set, static_cast<std::uint32_t>(node.set)});
        break;
      case NodeKind::any:
        emit({Op::any});
        break;
      case NodeKind::line_start:
        emit({Op::line_start});
        break;
      case NodeKind::line_end:
        emit({Op::line_end});
        break;
      case NodeKind::word_boundary:
        emit({Op::word_boundary});
        break;
      case NodeKind::not_word_boundary:
        emit({Op::not_word_boundary});
        break;
      case NodeKind::concat:
        for (std::size_t child : node.children) {
          if (!emit_node(child)) return false;
        }
        break;
      case NodeKind::alternation: {
        // split L1, next; L1: a; jump end; next: split L2, ...; last alternative falls through.
        std::vector<std::uint32_t> jumps;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
          std::uint32_t split = 0;
          const bool last = i + 1 == node.children.size();
          if (!last) split = emit_split_placeholder();
          const std::uint32_t body = here();
          if (!emit_node(node.children[i])) return false;
          if (!last) {
            jumps.push_back(here());
            emit({Op::jump});
            patch(split, body, here());
          }
        }
        for (std::uint32_t jump : jumps) patch(jump, here(), 0);
        break;
      }
      case NodeKind::group:
        if (node.capture) emit({Op::save, static_cast<std::uint32_t>(2 * *node.capture)});
        if (!emit_node(node.children[0])) return false;
        if (node.capture) emit({Op::save, static_cast<std::uint32_t>(2 * *node.capture + 1)});
        break;
      case NodeKind::repeat:
        return emit_repeat(node);
    }
    return !too_large_;
  }

  // Each iteration starts with its inner captures cleared, as RepeatMatcher does.
  bool emit_iteration(const Node& node) {
    if (node.end_capture > node.first_capture) {
      emit({Op::reset, static_cast<std::uint32_t>(node.first_capture), static_cast<std::uint32_t>(node.end_capture)});
    }
    return emit_node(node.children[0]);
  }

  bool emit_repeat(const Node& node) {
    for (std::size_t i = 0; i < node.min; ++i) {
      if (!emit_iteration(node)) return false;
    }
    if (node.max == unbounded) {
      // loop: split body, exit; body; jump loop. An empty iteration returns to "loop" at the same position, where
      // the VM has already been, so it dies: the same effect as the empty check of RepeatMatcher.
      const std::uint32_t loop = emit_split_placeholder();
      const std::uint32_t body = here();
      if (!emit_iteration(node)) return false;
      emit({Op::jump, loop});
      patch_split(loop, body, here(), node.greedy);
      return !too_large_;
    }
    // An optional iteration that matches the empty string fails (RepeatMatcher's empty check); a mark slot
    // remembers where it began so that the iteration's end can tell.
    const bool nullable = is_nullable(node.children[0]);
    const auto mark_slot = static_cast<std::uint32_t>(2 * (program_.group_count + 1) + program_.mark_count);
    if (nullable && node.max > node.min) ++program_.mark_count;
    std::vector<std::uint32_t> splits;
    for (std::size_t i = node.min; i < node.max; ++i) {
      splits.push_back(emit_split_placeholder());
      if (nullable) emit({Op::mark, mark_slot});
      if (!emit_iteration(node)) return false;
      if (nullable) emit({Op::progress, mark_slot});
    }
    for (std::uint32_t split : splits) patch_split(split, split + 1, here(), node.greedy);
    return !too_large_;
  }

  // Whether the node can match the empty string.
  bool is_nullable(std::size_t index) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
      case NodeKind::set:
      case NodeKind::any:
        return false;
      case NodeKind::concat:
        return std::all_of(node.children.begin(), node.children.end(), [&](std::size_t c) { return is_nullable(c); });
      case NodeKind::alternation:
        return std::any_of(node.children.begin(), node.children.end(), [&](std::size_t c) { return is_nullable(c); });
      case NodeKind::group:
        return is_nullable(node.children[0]);
      case NodeKind::repeat:
        return node.min == 0 || is_nullable(node.children[0]);
      default:
        return true;
    }
  }

  const std::vector<Node>& nodes_;
  Regex::Program& program_;
  bool too_large_ = false;
};

}  // namespace

bool starts_anchored(const std::vector<Node>& nodes, std::size_t index) {
  const Node& node = nodes[index];
  switch (node.kind) {
    case NodeKind::line_start:
      return true;
    case NodeKind::concat:
      return !node.children.empty() && starts_anchored(nodes, node.children[0]);
    case NodeKind::group:
      return starts_anchored(nodes, node.children[0]);
    default:
      return false;
  }
}

bool compile_program(const std::vector<Node>& nodes, std::size_t root, Regex::Program& program) {
  Compiler compiler(nodes, program);
  return compiler.compile(root);
}

}  // namespace velix::regex::detail
