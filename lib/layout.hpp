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

// What the writer and the reader share while they run a program.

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

}  // namespace klib
