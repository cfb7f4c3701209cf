// The regular-expression engine's VM (Thompson NFA simulation with thread priorities, as in RE2) that gives
// backtracking's leftmost results, and the Regex interface over parser, compiler and VM.
#include "url/detail/regex.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "support/ascii.hpp"
#include "url/detail/regex_program.hpp"

namespace velix::regex {
namespace detail {
namespace {

// ---------------------------------------------------------------------------------------------------------------
// The VM. Threads live in a sparse set keyed by pc (one thread per pc per position, the first one to arrive being
// the one with priority); each thread that waits on a character keeps its own copy of the capture slots.

using Slot = std::int64_t;

// Sparse set of instruction indices that remembers insertion order, which is the priority order of
// the threads. sparse_ maps a pc to its entry and dense_ maps the entry back, so a pc is present
// when both agree and the entry lies below size_. The entry number, not the pc, selects the row of
// capture slots.
class ThreadList {
 public:
  ThreadList(std::size_t program_size, std::size_t slots)
      : sparse_(program_size),
        dense_(program_size),
        slots_(program_size * slots),
        waiting_(program_size),
        slot_count_(slots) {}

  // Resets in constant time: old numbers stay in sparse_ and dense_, and contains() rejects them
  // because their entry is at or past size_ or now belongs to another pc.
  void clear() { size_ = 0; }
  bool contains(std::uint32_t pc) const { return sparse_[pc] < size_ && dense_[sparse_[pc]] == pc; }
  // Marks pc visited; returns the index for its capture slots.
  std::size_t insert(std::uint32_t pc) {
    // The caller must check contains() first. With one entry per pc, size_ cannot pass the program
    // size, which is the length of dense_ and the number of rows in slots_.
    sparse_[pc] = static_cast<std::uint32_t>(size_);
    dense_[size_] = pc;
    return size_++;
  }
  std::size_t size() const { return size_; }
  std::uint32_t pc_at(std::size_t i) const { return dense_[i]; }
  // The row is meaningful only while waiting(i) is true; otherwise it may keep leftovers from an
  // earlier position.
  Slot* slots_at(std::size_t i) { return slots_.data() + i * slot_count_; }
  // Entries that were only visited (epsilon instructions) carry no slots and are skipped when stepping.
  void mark_waiting(std::size_t i, bool waiting) { waiting_[i] = waiting; }
  bool waiting(std::size_t i) const { return waiting_[i]; }

 private:
  std::vector<std::uint32_t> sparse_, dense_;
  std::vector<Slot> slots_;
  std::vector<bool> waiting_;
  std::size_t slot_count_;
  std::size_t size_ = 0;
};

bool is_word_byte(char c) { return ascii::is_alnum(c) || c == '_'; }

class Vm {
 public:
  // Slots 2 * i and 2 * i + 1 hold the start and end of capture i, capture 0 being the whole
  // match, and the mark slots come after them. Two groups and one mark give 2 * 3 + 1 = 7 slots.
  // The program is held by reference and the subject as a view, so both must outlive the Vm.
  Vm(const Regex::Program& program, std::string_view subject)
      : program_(program),
        subject_(subject),
        slot_count_(2 * (program.group_count + 1) + program.mark_count),
        lists_{ThreadList(program.code.size(), slot_count_), ThreadList(program.code.size(), slot_count_)},
        scratch_(slot_count_, -1) {}

  std::optional<std::vector<Slot>> run() {
    ThreadList* current = &lists_[0];
    ThreadList* next = &lists_[1];
    std::optional<std::vector<Slot>> best;
    std::size_t pos = 0;
    while (true) {
      // A new attempt at this position, with the lowest priority, until some attempt has matched.
      if (!best && (pos == 0 || !program_.anchored)) {
        std::fill(scratch_.begin(), scratch_.end(), Slot{-1});
        add_thread(*current, 0, pos);
      }
      // No thread is alive and no new attempt was started, so the result cannot change any more.
      if (current->size() == 0) break;
      // Length 0 stands for the end of the subject: one last pass lets waiting match instructions
      // record their result, then the loop stops.
      const Decoded d = pos < subject_.size() ? decode_utf8(subject_, pos) : Decoded{0, 0};
      next->clear();
      for (std::size_t i = 0; i < current->size(); ++i) {
        if (!current->waiting(i)) continue;
        const Inst& inst = program_.code[current->pc_at(i)];
        Slot* slots = current->slots_at(i);
        if (inst.op == Op::match) {
          // Replaces an earlier result, because a thread that outlived that result had priority
          // over it. For a* on "aa" this records 0-0, then 0-1, then 0-2.
          best.emplace(slots, slots + slot_count_);
          break;  // threads after this one have lower priority
        }
        if (d.length == 0 || !consumes(inst, d.code_point)) continue;
        // add_thread reads and changes scratch_, so the thread's own captures are loaded there
        // before its next instruction is expanded.
        std::copy(slots, slots + slot_count_, scratch_.begin());
        add_thread(*next, current->pc_at(i) + 1, pos + d.length);
      }
      std::swap(current, next);
      if (d.length == 0) break;
      pos += d.length;
    }
    return best;
  }

 private:
  bool consumes(const Inst& inst, char32_t c) const {
    if (inst.op == Op::set) return program_.sets[inst.x].contains(c);
    if (inst.op == Op::any) return program_.flags.dot_all || !is_line_terminator(c);
    return false;
  }

  bool at_word_boundary(std::size_t pos) const {
    // Beyond either end counts as a non-word character: in "ab" positions 0 and 2 are boundaries
    // and 1 is not, and an empty subject has none.
    const bool before = pos > 0 && is_word_byte(subject_[pos - 1]);
    const bool after = pos < subject_.size() && is_word_byte(subject_[pos]);
    return before != after;
  }

  bool after_line_terminator(std::size_t pos) const {
    if (pos == 0) return true;
    if (!program_.flags.multiline) return false;
    const char c = subject_[pos - 1];
    if (c == '\n' || c == '\r') return true;
    // Looks back by bytes, since U+2028 and U+2029 are encoded as E2 80 A8 and E2 80 A9.
    return pos >= 3 && subject_.substr(pos - 3, 2) == "\xE2\x80" && (c == '\xA8' || c == '\xA9');
  }

  bool before_line_terminator(std::size_t pos) const {
    // Tested first so that the decoding below starts inside the subject.
    if (pos == subject_.size()) return true;
    return program_.flags.multiline && is_line_terminator(decode_utf8(subject_, pos).code_point);
  }

  // Follows the empty transitions from pc with an explicit stack (no recursion), in priority order. The scratch
  // slots hold the captures along the current path; stack entries restore them on the way back.
  void add_thread(ThreadList& list, std::uint32_t start, std::size_t pos) {
    stack_.clear();
    stack_.push_back({start, -1, 0});
    while (!stack_.empty()) {
      const StackEntry entry = stack_.back();
      stack_.pop_back();
      if (entry.restore_slot >= 0) {
        scratch_[static_cast<std::size_t>(entry.restore_slot)] = entry.value;
        continue;
      }
      std::uint32_t pc = entry.pc;
      while (true) {
        // An earlier arrival at this pc came by a path of higher priority, so this path ends. The
        // same test stops loops that consume nothing.
        if (list.contains(pc)) break;
        const std::size_t index = list.insert(pc);
        list.mark_waiting(index, false);
        const Inst& inst = program_.code[pc];
        bool follow = true;
        switch (inst.op) {
          case Op::jump:
            pc = inst.x;
            continue;
          case Op::split:
            // The second branch waits until everything reachable through the first is done, which
            // gives the first priority. Restore entries pushed meanwhile lie above it, so scratch_
            // is back to its state at the split when it is popped.
            stack_.push_back({inst.y, -1, 0});
            pc = inst.x;
            continue;
          case Op::save:
          case Op::mark:
            stack_.push_back({0, inst.x, scratch_[inst.x]});
            scratch_[inst.x] = static_cast<Slot>(pos);
            ++pc;
            continue;
          case Op::reset:
            // Clears both slots of the captures from x up to but not including y, so that a group
            // matched in an earlier iteration is not reported: (?:(a)|b)* on "ab" leaves group 1
            // unset.
            for (std::uint32_t capture = inst.x; capture < inst.y; ++capture) {
              for (std::uint32_t slot : {2 * capture, 2 * capture + 1}) {
                stack_.push_back({0, slot, scratch_[slot]});
                scratch_[slot] = -1;
              }
            }
            ++pc;
            continue;
          case Op::progress:
            // The mark slot holds the position where this iteration began; if pos is still the
            // same, the iteration consumed nothing and the path is dropped.
            follow = scratch_[inst.x] != static_cast<Slot>(pos);
            break;
          case Op::line_start:
            follow = after_line_terminator(pos);
            break;
          case Op::line_end:
            follow = before_line_terminator(pos);
            break;
          case Op::word_boundary:
            follow = at_word_boundary(pos);
            break;
          case Op::not_word_boundary:
            follow = !at_word_boundary(pos);
            break;
          case Op::set:
          case Op::any:
          case Op::match:
            list.mark_waiting(index, true);
            // The copy is needed because scratch_ changes with the next stack entry. A match
            // instruction waits too, so that run() meets it in priority order.
            std::copy(scratch_.begin(), scratch_.end(), list.slots_at(index));
            follow = false;
            break;
        }
        if (!follow) break;
        ++pc;
      }
    }
  }

  struct StackEntry {
    std::uint32_t pc;
    std::int64_t restore_slot;  // >= 0: not a pc but a slot to restore to `value`
    Slot value;
  };

  const Regex::Program& program_;
  std::string_view subject_;
  // Must stay declared before lists_ and scratch_: members are initialized in declaration order,
  // and the initializers of both read it.
  std::size_t slot_count_;
  std::array<ThreadList, 2> lists_;
  std::vector<Slot> scratch_;
  std::vector<StackEntry> stack_;
};

}  // namespace
}  // namespace detail

std::expected<Regex, RegexError> Regex::compile(std::string_view pattern, std::string_view flags) {
  detail::Flags parsed;
  bool unicode = false;
  for (char f : flags) {
    bool* flag = nullptr;
    bool seen_unicode = false;
    switch (f) {
      case 'i':
        flag = &parsed.ignore_case;
        break;
      case 'm':
        flag = &parsed.multiline;
        break;
      case 's':
        flag = &parsed.dot_all;
        break;
      case 'v':
        parsed.unicode_sets = true, seen_unicode = true;
        break;
      case 'u':
        seen_unicode = true;
        break;
      default:
        return std::unexpected(RegexError{"invalid regular expression flags"});
    }
    if (seen_unicode) {
      // Both letters share this check, so "uv" is refused just like "uu" and "vv".
      if (unicode) return std::unexpected(RegexError{"invalid regular expression flags"});
      unicode = true;
      continue;
    }
    if (*flag) return std::unexpected(RegexError{"invalid regular expression flags"});
    *flag = true;
  }
  if (!unicode) return std::unexpected(RegexError{"regular expressions need the u or v flag"});

  auto parser = detail::parse_pattern(pattern, parsed);
  if (!parser) return std::unexpected(parser.error());

  auto program = std::make_shared<Program>();
  program->sets = std::move(parser->sets);
  // Must be set before compile_program, which numbers the mark slots from 2 * (group_count + 1)
  // upwards.
  program->group_count = parser->capture_count;
  program->names = std::move(parser->names);
  program->flags = parsed;
  // Without multiline, ^ holds at position 0 alone, so run() need not start attempts further on.
  program->anchored = !parsed.multiline && detail::starts_anchored(parser->nodes, parser->root);
  // A ThreadList allocates this product of slots, and the Vm has two lists. With 19 groups and no
  // marks, 50,000 instructions give 50,000 * 40 = 2,000,000 slots, which just passes; a 20th group
  // would be refused.
  if (!detail::compile_program(parser->nodes, parser->root, *program) ||
      program->code.size() * (2 * (program->group_count + 1) + program->mark_count) > max_program_slots) {
    return std::unexpected(RegexError{"regular expression too large"});
  }
  return Regex(std::move(program));
}

std::optional<Captures> Regex::exec(std::string_view subject) const {
  detail::Vm vm(*program_, subject);
  auto slots = vm.run();
  if (!slots) return std::nullopt;
  Captures captures(program_->group_count + 1);
  for (std::size_t i = 0; i < captures.size(); ++i) {
    const auto begin = (*slots)[2 * i], end = (*slots)[2 * i + 1];
    // Unset slots are -1, so a group with either half missing stays nullopt, while an empty match
    // with end equal to begin is kept.
    if (begin >= 0 && end >= begin) captures[i] = Span{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
  }
  return captures;
}

bool Regex::test(std::string_view subject) const { return exec(subject).has_value(); }

std::size_t Regex::group_count() const { return program_->group_count; }

// The reference points into the shared program and is valid as long as some Regex holds that
// program.
const std::vector<std::pair<std::string, std::size_t>>& Regex::group_names() const { return program_->names; }

std::size_t Regex::program_size() const { return program_->code.size(); }

}  // namespace velix::regex
