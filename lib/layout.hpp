#pragma once
// The parsed form of an edit-descriptor layout (see lib/record.hpp).
//
// A layout such as "(I4,'. ',800(5(1X,1P,D23.16),:,/,6X))" parses into a tree
// of LayoutNode: the root is a group holding the top-level items. For speed
// the root also carries the same layout as a flat program of LayoutOp, which
// the record writer and the fixed-column reader run: groups become a
// group_begin / group_end pair that jump to each other.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace klib {

enum class LayoutKind : unsigned char {
  group,        // n(...)
  a,            // Aw or A (w == -1)
  i,            // Iw or Iw.m (d == m, -1 when absent)
  f,            // Fw.d
  e,            // Ew.d or Ew.dEe
  d,            // Dw.d
  g,            // Gw.d or Gw.dEe
  x,            // nX: w = n
  t,            // Tn: w = n
  tl,           // TLn: w = n
  tr,           // TRn: w = n
  slash,        // "/" (repeat = how many)
  colon,        // ":"
  scale,        // kP: w = k
  literal,      // 'text', "text" or nHtext
  group_begin,  // flat program only
  group_end,    // flat program only
};

// True for the descriptors that take an item (A, I, F, E, D, G).
inline bool is_data(LayoutKind k) {
  return k == LayoutKind::a || k == LayoutKind::i || k == LayoutKind::f || k == LayoutKind::e ||
         k == LayoutKind::d || k == LayoutKind::g;
}

struct LayoutOp {
  LayoutKind kind = LayoutKind::literal;
  int repeat = 1;   // data descriptors, "/" and groups
  int w = 0;        // width; count for X, T, TL, TR; k for P; -1 for A without width
  int d = -1;       // decimals (F, E, D, G), minimum digits (I), -1 when absent
  int e = -1;       // exponent digits (E, G), -1 when absent
  std::size_t jump = 0;  // group_begin: index of its group_end; group_end: index of its group_begin
  std::string text;      // literal text
};

struct LayoutNode {
  LayoutKind kind = LayoutKind::group;
  int repeat = 1;
  int w = 0;
  int d = -1;
  int e = -1;
  std::string text;
  std::vector<LayoutNode> children;  // groups

  // Root only: the flat program, where format reversion starts (the
  // group_begin of the last top-level group, or 0), whether the program from
  // there on holds a data descriptor (reversion without one could never use
  // up the items), and the deepest nesting of groups.
  std::vector<LayoutOp> program;
  std::size_t revert = 0;
  bool revert_has_data = false;
  std::size_t depth = 0;
};

// ---------------------------------------------------------------- running

// Iterations left in each open group while a layout runs: a stack that
// needs no allocation for the usual nesting depths.
class GroupCounts {
 public:
  explicit GroupCounts(std::size_t depth) {
    if (depth > small_.size()) big_.resize(depth);
    data_ = depth > small_.size() ? big_.data() : small_.data();
  }
  void push_back(int n) { data_[size_++] = n; }
  void pop_back() { --size_; }
  int& back() { return data_[size_ - 1]; }
  void clear() { size_ = 0; }

 private:
  std::array<int, 16> small_;
  std::vector<int> big_;
  int* data_;
  std::size_t size_ = 0;
};

// The record position after a position edit (nX, TRn, Tn, TLn) at pos; TL
// stops at the start of the record.
inline std::size_t moved_position(const LayoutOp& op, std::size_t pos) {
  const std::size_t w = static_cast<std::size_t>(op.w);
  switch (op.kind) {
    case LayoutKind::t: return static_cast<std::size_t>(op.w - 1);
    case LayoutKind::tl: return pos > w ? pos - w : 0;
    default: return pos + w;  // nX, TRn
  }
}

// How a run of a layout ended: the items ran out, the client stopped it, or
// items are left but the part that format reversion repeats has no data
// descriptor to take them.
enum class LayoutRunEnd { done, stopped, no_descriptor };

// Runs the program of a parsed layout (its root) for the record writer or the
// fixed-column reader, which differ only in what they do with an item, a new
// record and a literal text:
//   items_left()         true while items (or targets) remain
//   item(op, scale)      one item through data descriptor op with the scale
//                        factor in force; false stops the run
//   next_record()        "/" or format reversion needs the next record;
//                        false stops the run
//   literal(op)          a literal text at the position
// pos is the column in the current record (from 0): position edits move it,
// a new record sets it to 0, the callbacks move it for their items.
template <class ItemsLeft, class Item, class NextRecord, class Literal>
LayoutRunEnd run_layout(const LayoutNode& root, std::size_t& pos, ItemsLeft&& items_left, Item&& item,
                        NextRecord&& next_record, Literal&& literal) {
  const std::vector<LayoutOp>& prog = root.program;
  int scale = 0;
  GroupCounts left(root.depth);
  std::size_t pc = 0;
  for (;;) {
    if (pc == prog.size()) {
      if (!items_left()) return LayoutRunEnd::done;
      if (!root.revert_has_data) return LayoutRunEnd::no_descriptor;
      if (!next_record()) return LayoutRunEnd::stopped;
      pos = 0;
      pc = root.revert;
      left.clear();
      continue;
    }
    const LayoutOp& op = prog[pc];
    switch (op.kind) {
      case LayoutKind::a:
      case LayoutKind::i:
      case LayoutKind::f:
      case LayoutKind::e:
      case LayoutKind::d:
      case LayoutKind::g:
        for (int r = 0; r < op.repeat; ++r) {
          if (!items_left()) return LayoutRunEnd::done;
          if (!item(op, scale)) return LayoutRunEnd::stopped;
        }
        break;
      case LayoutKind::x:
      case LayoutKind::tr:
      case LayoutKind::t:
      case LayoutKind::tl: pos = moved_position(op, pos); break;
      case LayoutKind::slash:
        for (int r = 0; r < op.repeat; ++r) {
          if (!next_record()) return LayoutRunEnd::stopped;
          pos = 0;
        }
        break;
      case LayoutKind::colon:
        if (!items_left()) return LayoutRunEnd::done;
        break;
      case LayoutKind::scale: scale = op.w; break;
      case LayoutKind::literal: literal(op); break;
      case LayoutKind::group_begin: left.push_back(op.repeat); break;
      case LayoutKind::group_end:
        if (--left.back() > 0) {
          pc = op.jump + 1;
          continue;
        }
        left.pop_back();
        break;
      case LayoutKind::group: break;
    }
    ++pc;
  }
}

}  // namespace klib
