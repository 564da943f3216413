// The layout parser: an edit-descriptor layout into its tree and its flat
// program (lib/layout.hpp).
#include <algorithm>
#include <stdexcept>
#include <string>

#include "lib/layout.hpp"
#include "lib/record.hpp"

namespace klib {

namespace {

// Recursive descent with p_ as the one cursor: parse_list loops over the items of a group,
// parse_item reads one of them and calls parse_list again when it meets '('. Errors leave through
// fail, which throws, so the caller gets a whole tree or none. An object serves one parse(), since
// p_ and nodes_ are not set back, and s_ views text that must outlive it.
class LayoutParser {
 public:
  explicit LayoutParser(std::string_view text) : s_(text) {}

  LayoutNode parse() {
    LayoutNode root;
    skip_blanks();
    if (!take('(')) fail("a layout begins with '('");
    parse_list(root);
    skip_blanks();
    if (p_ != s_.size()) fail("text after the closing ')'");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("bad layout \"" + std::string(s_) + "\" at column " + std::to_string(p_ + 1) +
                                ": " + why);
  }

  void skip_blanks() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }
  // Moves p_ past blanks, so s_[p_] is the peeked character afterwards, in its own case, while the
  // result is in upper case. '\0' marks the end of the text.
  char peek() {
    skip_blanks();
    return p_ < s_.size() ? upper(s_[p_]) : '\0';
  }
  bool take(char c) {
    if (peek() == c) {
      ++p_;
      return true;
    }
    return false;
  }
  static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  // An unsigned number (blanks inside are ignored); -1 when none stands here.
  int number() {
    if (!digit(peek())) return -1;
    long v = 0;
    while (digit(peek())) {
      v = v * 10 + (s_[p_++] - '0');
      if (v > 1000000) fail("number too large");
    }
    return static_cast<int>(v);
  }
  int required_number(const char* what) {
    int v = number();
    if (v < 0) fail(std::string("missing ") + what);
    return v;
  }

  // Items up to the matching ')', which is consumed.
  void parse_list(LayoutNode& group) {
    bool want_item = true;  // after '(' or ','
    group.children.reserve(8);
    for (;;) {
      char c = peek();
      if (c == '\0') fail("missing ')'");
      if (c == ')') {
        if (want_item && !group.children.empty()) fail("',' before ')'");
        ++p_;
        return;
      }
      if (c == ',') {
        if (want_item) fail("empty item");
        ++p_;
        want_item = true;
        continue;
      }
      // Commas are optional between items: "(1X I4)" gives the same two nodes as "(1X,I4)".
      parse_item(group);
      want_item = false;
    }
  }

  void parse_item(LayoutNode& group) {
    LayoutNode n;
    int sign = 1;
    bool has_sign = false;
    if (peek() == '+' || peek() == '-') {
      sign = s_[p_++] == '-' ? -1 : 1;
      has_sign = true;
    }
    // -1 means no number was written, so the cases below can tell that from an explicit 0 and
    // choose between a default and an error.
    int count = number();
    if (has_sign && count < 0) fail("sign without a number");
    char c = peek();
    if (has_sign && c != 'P') fail("a signed number must be a scale factor");
    if (c == '\0') fail("layout ends inside an item");
    ++p_;
    switch (c) {
      case '(':
        if (count == 0) fail("zero repeat count");
        n.kind = LayoutKind::group;
        n.repeat = count < 0 ? 1 : count;
        // The limit bounds the recursion here and, as the tree is no deeper, in pass_steps and
        // flatten too. The outer parentheses are not counted, because parse() calls parse_list
        // directly.
        if (++depth_ > kMaxLayoutDepth) fail("groups nested deeper than " + std::to_string(kMaxLayoutDepth));
        parse_list(n);
        --depth_;
        break;
      case 'P':
        if (count < 0) fail("P without a scale factor");
        n.kind = LayoutKind::scale;
        n.w = sign * count;
        break;
      case 'X':
        n.kind = LayoutKind::x;
        n.w = count < 0 ? 1 : count;
        break;
      case 'H': {
        if (count <= 0) fail("H without a character count");
        // The text starts right after the H and is taken by count alone, blanks, quotes and
        // parentheses included: 3HA,B gives "A,B".
        if (p_ + count > s_.size()) fail("Hollerith text runs past the end");
        n.kind = LayoutKind::literal;
        n.text.assign(s_.substr(p_, count));
        p_ += count;
        break;
      }
      case '\'':
      case '"': {
        if (count >= 0) fail("repeat count before a quoted text");
        n.kind = LayoutKind::literal;
        for (;;) {
          if (p_ >= s_.size()) fail("unterminated quoted text");
          char q = s_[p_++];
          if (q == c) {
            // A doubled quote stands for one: 'it''s' gives it's. s_ is read directly because
            // peek() would skip blanks and change the case of the text.
            if (p_ < s_.size() && s_[p_] == c) {
              n.text.push_back(c);
              ++p_;
              continue;
            }
            break;
          }
          n.text.push_back(q);
        }
        break;
      }
      case '/':
        if (count == 0) fail("zero repeat count");
        n.kind = LayoutKind::slash;
        n.repeat = count < 0 ? 1 : count;
        break;
      case ':':
        if (count >= 0) fail("number before ':'");
        n.kind = LayoutKind::colon;
        break;
      case 'T':
        if (count >= 0) fail("number before T");
        n.kind = LayoutKind::t;
        if (peek() == 'L') {
          ++p_;
          n.kind = LayoutKind::tl;
        } else if (peek() == 'R') {
          ++p_;
          n.kind = LayoutKind::tr;
        }
        n.w = required_number("tab position");
        // Columns of T count from 1 and moved_position subtracts 1, so 0 would wrap round; TL0 and
        // TR0 just move nowhere.
        if (n.kind == LayoutKind::t && n.w == 0) fail("T0");
        break;
      case 'A':
      case 'I':
      case 'F':
      case 'E':
      case 'D':
      case 'G':
        if (count == 0) fail("zero repeat count");
        n.repeat = count < 0 ? 1 : count;
        data_descriptor(c, n);
        break;
      default:
        --p_;
        fail(std::string("unknown edit descriptor '") + s_[p_] + "'");
    }
    group.children.push_back(std::move(n));
    ++nodes_;
  }

 public:
  std::size_t nodes() const { return nodes_; }

 private:

  void data_descriptor(char c, LayoutNode& n) {
    switch (c) {
      case 'A':
        n.kind = LayoutKind::a;
        n.w = number();
        if (n.w == 0) fail("zero width");
        return;
      case 'I':
        n.kind = LayoutKind::i;
        n.w = required_number("field width");
        if (take('.')) n.d = required_number("minimum digits");
        break;
      case 'F':
      case 'E':
      case 'D':
      case 'G':
        n.kind = c == 'F' ? LayoutKind::f : c == 'E' ? LayoutKind::e : c == 'D' ? LayoutKind::d : LayoutKind::g;
        n.w = required_number("field width");
        if (!take('.')) fail("missing '.d'");
        n.d = required_number("decimals");
        // Only E and G take an exponent part. After F or D an E opens the next item, so F8.3E12.4
        // is two descriptors without a comma.
        if ((c == 'E' || c == 'G') && peek() == 'E') {
          ++p_;
          n.e = required_number("exponent digits");
          if (n.e == 0) fail("zero exponent digits");
          if (n.e > kMaxExponentDigits)
            fail("more than " + std::to_string(kMaxExponentDigits) + " exponent digits");
        }
        break;
      default:
        break;
    }
    if (n.w == 0) fail("zero width");
  }

  std::string_view s_;
  std::size_t p_ = 0;
  std::size_t nodes_ = 0;
  int depth_ = 0;  // groups open at p_
};

// Edit descriptors run by one pass through a group, groups expanded; counts
// beyond `cap` stop at cap + 1.
long long pass_steps(const LayoutNode& group, long long cap) {
  // Worked example, with a cap that is not reached: 800(5(1X,1P,D23.16),:,/,6X) has 3 steps in the
  // inner group, 3 + 2 = 5 with its ends, 25 for five rounds; the outer one has 25 + 3 + 2 = 30,
  // so 24000 in all.
  long long sum = 0;
  for (const LayoutNode& n : group.children) {
    long long one = 1;
    if (n.kind == LayoutKind::group) one = pass_steps(n, cap) + 2;  // with its begin and end
    const long long steps = is_data(n.kind) || n.kind == LayoutKind::slash || n.kind == LayoutKind::group
                                ? one * n.repeat
                                : one;
    sum += std::min(steps, cap + 1);
    if (sum > cap) return cap + 1;
  }
  return sum;
}

// Appends the items of a group in order; the group passed in gets no pair of its own, so the
// root's items stand at the top level. (2(I4,1X)) becomes begin, I4, 1X, end at 0 to 3, with jumps
// 3 and 0.
void flatten(const LayoutNode& group, std::vector<LayoutOp>& out) {
  for (const LayoutNode& n : group.children) {
    if (n.kind == LayoutKind::group) {
      std::size_t begin = out.size();
      LayoutOp op;
      op.kind = LayoutKind::group_begin;
      op.repeat = n.repeat;
      out.push_back(op);
      flatten(n, out);
      LayoutOp end;
      end.kind = LayoutKind::group_end;
      end.repeat = n.repeat;
      end.jump = begin;
      // out.size() is the index the end marker is about to get, so this must come before its
      // push_back.
      out[begin].jump = out.size();
      out.push_back(end);
    } else {
      LayoutOp op;
      op.kind = n.kind;
      op.repeat = n.repeat;
      op.w = n.w;
      op.d = n.d;
      op.e = n.e;
      op.text = n.text;
      out.push_back(std::move(op));
    }
  }
}

}  // namespace

Layout::Layout(std::string_view text, SkippedColumns skipped) : text_(text), skipped_(skipped) {
  LayoutParser parser(text);
  auto root = std::make_shared<LayoutNode>(parser.parse());
  if (pass_steps(*root, kMaxLayoutSteps) > kMaxLayoutSteps)
    throw std::invalid_argument("bad layout \"" + text_ + "\": more than " + std::to_string(kMaxLayoutSteps) +
                                " edit descriptors in one pass, repeats counted");
  root->program.reserve(2 * parser.nodes());
  flatten(*root, root->program);
  // Reversion goes back to the last top-level group, or to the beginning.
  std::size_t depth = 0;
  for (std::size_t i = 0; i < root->program.size(); ++i) {
    const LayoutOp& op = root->program[i];
    if (op.kind == LayoutKind::group_begin) {
      // Each top-level group overwrites the one before, so the last wins: (I4,2(F8.3),3(I2)) has
      // its groups at 1 and 4 and reverts to 4. Without a group revert stays 0.
      if (depth == 0) root->revert = i;
      ++depth;
      // GroupCounts is sized from this and does not check its bounds, so it must cover the deepest
      // nesting.
      root->depth = std::max(root->depth, depth);
    } else if (op.kind == LayoutKind::group_end) {
      --depth;
    }
  }
  // Data before revert does not count: (I4,(1X)) leaves the flag false, and run_layout then
  // returns no_descriptor instead of going round without using up items.
  for (std::size_t i = root->revert; i < root->program.size(); ++i)
    if (is_data(root->program[i].kind)) root->revert_has_data = true;
  root_ = std::move(root);
}

}  // namespace klib
