// Edit-descriptor layouts: the parser, the record writer and the
// fixed-column record reader.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "lib/layout.hpp"
#include "lib/record.hpp"

namespace klib {

// ====================================================================== parser

namespace {

// Recursive-descent parser for one layout text: parse_list and parse_item call each other for
// nested groups and build a tree of LayoutNode, while data_descriptor reads the widths of the data
// items. They share the cursor p_, the index of the next character not yet taken. The text is only
// viewed, so it must outlive the parser.
class LayoutParser {
 public:
  explicit LayoutParser(std::string_view text) : s_(text) {}

  // The outermost parentheses become the root node itself, with the top-level items as its
  // children.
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
  // Moves the cursor past blanks as a side effect and gives the character in upper case, so that
  // lower-case layouts parse alike and blanks mean nothing outside literal text. '\0' stands for
  // the end of the text.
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
    // Blanks do not end a number: "F8.3 2X" would read 32 decimals, so a comma has to part a
    // number from a next item that begins with one.
    while (digit(peek())) {
      v = v * 10 + (s_[p_++] - '0');
      // Tested after each digit, so v stays far below the limit of a long and the cast to int
      // below is exact.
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
    // A comma is refused after '(' or another comma, and ')' after a comma, but a comma between
    // items is not demanded: "1P3D12.4" reads as the scale factor 1P and then 3D12.4. "()" passes
    // as an empty group.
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
    // -1 means that no number was written, which each descriptor takes its own way: a repeat of 1
    // for groups, data items and slashes, one column for X, an error for P and H.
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
        parse_list(n);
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
        if (p_ + count > s_.size()) fail("Hollerith text runs past the end");
        n.kind = LayoutKind::literal;
        // Taken straight from s_, not through peek, so blanks, commas and lower case count as
        // text: "3H a," holds the literal " a,".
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
          // The mark that opened the text ends it unless it is doubled, which stands for one such
          // mark: 'it''s' gives it's. The other kind of quote mark is ordinary text here.
          if (q == c) {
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
        // T counts columns from 1 and moved_position subtracts 1, so a zero would turn into a huge
        // unsigned position. TL0 and TR0 just move by nothing and pass.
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
        // The cursor goes back onto the unknown letter so that the message names its column and
        // shows it as written.
        --p_;
        fail(std::string("unknown edit descriptor '") + s_[p_] + "'");
    }
    group.children.push_back(std::move(n));
    // Groups and leaves both count. Layout reserves twice this number of operations, since flatten
    // makes two out of a group and one out of any other node.
    ++nodes_;
  }

 public:
  std::size_t nodes() const { return nodes_; }

 private:

  void data_descriptor(char c, LayoutNode& n) {
    switch (c) {
      case 'A':
        n.kind = LayoutKind::a;
        // A may stand without a width: number() then leaves -1 in w, which write_item and
        // read_field take as "no width given". The other descriptors must have one.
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
        // Only E and G take an exponent width: E12.4E3 sets e to 3. For put_e and put_g a negative
        // e means that none was given.
        if ((c == 'E' || c == 'G') && peek() == 'E') {
          ++p_;
          n.e = required_number("exponent digits");
          if (n.e == 0) fail("zero exponent digits");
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
};

// Turns the tree into one linear list, so that the writer and the reader can step through it with
// an index instead of recursing. A layout of just 2(a,i3) becomes begin, a, i3, end at 0 to 3,
// with jump 0 in the end and 3 in the begin. The root gets no such pair of its own.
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
      // Set by index rather than through a reference taken before the recursive call, because the
      // push_backs in between may have moved the vector's storage.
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

// Parses and flattens the text, then works out ahead what run_writer and run_reader need: the
// point of reversion, the deepest nesting (the size of their GroupCounts) and whether reversion
// can take an item. All of it is filled in before root_ receives the tree, which is const and
// shared from then on.
Layout::Layout(std::string_view text) : text_(text) {
  LayoutParser parser(text);
  auto root = std::make_shared<LayoutNode>(parser.parse());
  root->program.reserve(2 * parser.nodes());
  flatten(*root, root->program);
  // Reversion goes back to the last top-level group, or to the beginning.
  std::size_t depth = 0;
  for (std::size_t i = 0; i < root->program.size(); ++i) {
    const LayoutOp& op = root->program[i];
    if (op.kind == LayoutKind::group_begin) {
      // Each top-level group overwrites the one before, so the last one stays. (a8,2(i4),f6.2)
      // flattens to a8, begin, i4, end, f6.2 and revert is 1: later records run 2(i4),f6.2, repeat
      // count included.
      if (depth == 0) root->revert = i;
      ++depth;
      root->depth = std::max(root->depth, depth);
    } else if (op.kind == LayoutKind::group_end) {
      --depth;
    }
  }
  // If items are left and nothing from the reversion point on can take one, reverting would go on
  // for ever. The runners test this flag and report an error instead.
  for (std::size_t i = root->revert; i < root->program.size(); ++i)
    if (is_data(root->program[i].kind)) root->revert_has_data = true;
  root_ = std::move(root);
}

// ====================================================================== writer

namespace {

// Iterations left in each open group while a layout runs: a stack that
// needs no allocation for the usual nesting depths.
class GroupCounts {
 public:
  // push_back checks no bounds and relies on depth being the deepest nesting of the program, as
  // Layout computed it. Up to 16 levels data_ points into the object itself, so a copy would go on
  // using the storage of the original.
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

// Number formatting. Digits come from std::to_chars, which rounds the exact
// binary value correctly (ties to even, as the Fortran run time does).

void fill_stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Infinity and NaN in real fields.
void put_nonfinite(char* out, int w, double x) {
  if (w < 3) return fill_stars(out, w);
  std::memset(out, ' ', static_cast<std::size_t>(w));
  if (std::isnan(x)) {
    std::memcpy(out + w - 3, "NaN", 3);
    return;
  }
  bool neg = std::signbit(x);
  if (neg && w == 3) return fill_stars(out, w);
  // "Infinity" takes 8 columns, 9 with a minus sign; a narrower field gets "Inf", so minus
  // infinity in 8 columns is "    -Inf".
  if (w > (neg ? 8 : 7)) {
    std::memcpy(out + w - 8, "Infinity", 8);
    if (neg) out[w - 9] = '-';
  } else {
    std::memcpy(out + w - 3, "Inf", 3);
    if (neg) out[w - 4] = '-';
  }
}

// Iw.m
void put_i(char* out, int w, int m, long long v) {
  char digits[24];
  // Negating as unsigned also gives the right magnitude for the smallest long long, which has no
  // positive counterpart.
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  auto r = std::to_chars(digits, digits + sizeof digits, u);
  int nd = static_cast<int>(r.ptr - digits);
  if (m == 0 && v == 0) nd = 0;  // Iw.0 writes zero as blanks
  // I5.3 writes -7 as " -007": one digit, two zeros to reach m = 3, the sign in front. A negative
  // m, as write_item passes for G, asks for no minimum.
  int zeros = m > nd ? m - nd : 0;
  int len = (v < 0 ? 1 : 0) + zeros + nd;
  if (len > w) return fill_stars(out, w);
  std::memset(out, ' ', static_cast<std::size_t>(w - len));
  char* p = out + (w - len);
  if (v < 0) *p++ = '-';
  std::memset(p, '0', static_cast<std::size_t>(zeros));
  std::memcpy(p + zeros, digits, static_cast<std::size_t>(nd));
}

// Fw.d with scale factor k (the value is written times 10**k).
void put_f(char* out, int w, int d, int k, double x) {
  if (!std::isfinite(x)) return put_nonfinite(out, w, x);
  // signbit rather than x < 0, so that -0.0 and negative values that round to zero keep their
  // sign: -0.001 in F6.2 gives " -0.00".
  bool neg = std::signbit(x);
  double ax = std::fabs(x);
  // The number written is D * 10**-d, D being |x| rounded at d+k decimals.
  std::string digits;
  std::array<char, 400> sbuf;
  const char* first;
  const char* last;
  // Rounding at d+k decimals and then setting the point d digits from the right multiplies by
  // 10**k without a floating-point product. With d = 1 and k = 1, 1.25 gives "1.25", the digit
  // string 125, and is written as 12.5.
  int p = d + k;
  if (p < 0) {  // a negative scale factor beyond the decimals: scale in binary
    ax *= std::pow(10.0, k);
    p = d;
  }
  // Bounds the integer part, so that the p + 310 characters reserved below hold the point and the
  // decimals too. Larger values become asterisks however wide the field is.
  if (ax >= 1e300) return fill_stars(out, w);
  std::size_t need = static_cast<std::size_t>(p) + 310;
  char* buf = sbuf.data();
  if (need > sbuf.size()) {
    digits.resize(need);
    buf = digits.data();
  }
  auto r = std::to_chars(buf, buf + need, ax, std::chars_format::fixed, p);
  // Integer part and fraction, without the point, as one digit string.
  char* dot = std::find(buf, r.ptr, '.');
  // With p = 0 to_chars writes no point, and there is nothing to close up.
  if (dot != r.ptr) {
    std::memmove(dot, dot + 1, static_cast<std::size_t>(r.ptr - dot - 1));
    --r.ptr;
  }
  first = buf;
  last = r.ptr;
  while (first < last && *first == '0') ++first;
  // For 0.05 with d = 2 the string "005" is stripped to "5", so nd = 1: no digit before the point
  // and one zero after it. A value that rounds to zero leaves nd = 0, and its decimals are then
  // all lead zeros.
  int nd = static_cast<int>(last - first);
  int nint = nd > d ? nd - d : 0;  // digits before the point
  int nfrac_lead = nd < d ? d - nd : 0;  // zeros after the point before the digits
  int len = (neg ? 1 : 0) + nint + 1 + d;
  bool lead_zero = false;
  if (nint == 0) {
    // The zero before the point is optional: 0.05 in F4.2 is "0.05" but in F3.2 ".05". With d = 0
    // it is required, since the point would otherwise stand without any digit.
    if (d == 0 || len + 1 <= w) {
      lead_zero = true;
      ++len;
    }
  }
  if (len > w) return fill_stars(out, w);
  char* o = out;
  std::memset(o, ' ', static_cast<std::size_t>(w - len));
  o += w - len;
  if (neg) *o++ = '-';
  if (lead_zero) *o++ = '0';
  std::memcpy(o, first, static_cast<std::size_t>(nint));
  o += nint;
  *o++ = '.';
  std::memset(o, '0', static_cast<std::size_t>(nfrac_lead));
  o += nfrac_lead;
  std::memcpy(o, first + nint, static_cast<std::size_t>(nd - nint));
}

// Ew.d, Ew.dEe and Dw.d with scale factor k.
void put_e(char* out, int w, int d, int e, int k, double x, char letter) {
  if (!std::isfinite(x)) return put_nonfinite(out, w, x);
  // With k <= 0 the mantissa is a point, -k zeros and d+k digits; with k > 0 it has k digits
  // before the point and d+1-k after it.
  int n = k <= 0 ? d + k : d + 1;  // significant digits
  // k may be at most d+1, or the count of digits after the point, n - k, would be negative. The
  // limit of 400 digits keeps the text within sbuf and tmp.
  if (n <= 0 || k >= d + 2 || n > 400) return fill_stars(out, w);
  bool neg = std::signbit(x);
  double ax = std::fabs(x);
  char sbuf[420];
  int ex = 0;
  // Zero has no leading digit to scale by, so it is written as n zeros with the exponent 0,
  // whatever k is.
  if (ax == 0) {
    std::memset(sbuf, '0', static_cast<std::size_t>(n));
  } else {
    char tmp[440];
    auto r = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::scientific, n - 1);
    // "d.ddde+XX"
    char* ep = std::find(tmp, r.ptr, 'e');
    int j = 0;
    for (char* q = tmp; q < ep; ++q)
      if (*q != '.') sbuf[j++] = *q;
    int s = 0;
    // from_chars accepts a minus sign but no plus sign, so only the plus is stepped over.
    std::from_chars(ep + (ep[1] == '+' ? 2 : 1), r.ptr, s);
    // to_chars puts one digit before the point, this form k digits. In E10.3, 1250 comes as
    // 1.25e+03 and is written " 0.125E+04" (3 + 1 - 0); with 1P it is " 1.250E+03" (3 + 1 - 1).
    ex = s + 1 - k;
  }
  // Exponent text.
  char etext[16];
  int elen = 0;
  int aex = ex < 0 ? -ex : ex;
  char edig[12];
  int nedig = static_cast<int>(std::to_chars(edig, edig + sizeof edig, aex).ptr - edig);
  // Without a given exponent width the exponent part is four characters: letter, sign and two
  // digits up to 99, and from 100 to 999 sign and three digits with the letter dropped, as in
  // 0.1000-299. With a given width e the letter stays, and an exponent of more than e digits fills
  // the field with asterisks.
  if (e < 0) {
    if (aex <= 99) {
      etext[elen++] = letter;
      etext[elen++] = ex < 0 ? '-' : '+';
      if (nedig < 2) etext[elen++] = '0';
    } else if (aex <= 999) {
      etext[elen++] = ex < 0 ? '-' : '+';
    } else {
      return fill_stars(out, w);
    }
  } else {
    if (nedig > e) return fill_stars(out, w);
    etext[elen++] = letter;
    etext[elen++] = ex < 0 ? '-' : '+';
    for (int z = nedig; z < e; ++z) etext[elen++] = '0';
  }
  std::memcpy(etext + elen, edig, static_cast<std::size_t>(nedig));
  elen += nedig;

  int mlen = k <= 0 ? 1 + (-k) + n : n + 1;  // mantissa without sign or leading zero
  int len = (neg ? 1 : 0) + mlen + elen;
  // As in put_f, the zero before the point is written only where a column is left for it.
  bool lead_zero = k <= 0 && len + 1 <= w;
  if (lead_zero) ++len;
  if (len > w) return fill_stars(out, w);
  char* o = out;
  std::memset(o, ' ', static_cast<std::size_t>(w - len));
  o += w - len;
  if (neg) *o++ = '-';
  if (k <= 0) {
    if (lead_zero) *o++ = '0';
    *o++ = '.';
    std::memset(o, '0', static_cast<std::size_t>(-k));
    o += -k;
    std::memcpy(o, sbuf, static_cast<std::size_t>(n));
    o += n;
  } else {
    std::memcpy(o, sbuf, static_cast<std::size_t>(k));
    o += k;
    *o++ = '.';
    std::memcpy(o, sbuf + k, static_cast<std::size_t>(n - k));
    o += n - k;
  }
  std::memcpy(o, etext, static_cast<std::size_t>(elen));
}

// Gw.d and Gw.dEe: fixed form with trailing blanks where the value's
// magnitude allows, the exponent form (with the scale factor) otherwise.
void put_g(char* out, int w, int d, int e, int k, double x) {
  if (!std::isfinite(x)) return put_nonfinite(out, w, x);
  // The columns that the exponent part would take. The fixed form leaves them blank on the right,
  // so that its numbers line up with those in exponent form.
  int nb = e < 0 ? 4 : e + 2;
  double ax = std::fabs(x);
  int digits_before = 0;  // the exponent of 0.ddd after rounding to d digits
  if (ax == 0) {
    digits_before = 1;
  } else if (d > 0) {
    char tmp[440];
    if (d > 400) return fill_stars(out, w);
    auto r = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::scientific, d - 1);
    char* ep = std::find(tmp, r.ptr, 'e');
    int s = 0;
    std::from_chars(ep + (ep[1] == '+' ? 2 : 1), r.ptr, s);
    // Taken from the rounded digits, not from x itself: with d = 4, 99.996 rounds to 1.000e+02, so
    // digits_before is 3 and the field shows 100.0 rather than five digits.
    digits_before = s + 1;
  } else {
    digits_before = -1;
  }
  // 12.5 in G12.4 has digits_before 2, so it is written as F8.2, "   12.50", and four blanks. 0.05
  // gives -1 and goes to put_e. The scale factor does not touch the fixed form, hence the 0.
  if (digits_before >= 0 && digits_before <= d && w - nb > 0) {
    put_f(out, w - nb, d - digits_before, 0, x);
    // put_f fills only its own w - nb columns when the number does not fit; a first character '*'
    // shows this, and the asterisks then have to cover the whole field.
    if (out[0] == '*') return fill_stars(out, w);
    std::memset(out + (w - nb), ' ', static_cast<std::size_t>(nb));
    return;
  }
  put_e(out, w, d, e, k, x, 'E');
}

[[noreturn]] void item_mismatch(const Layout& layout, std::size_t index, const char* what) {
  throw std::invalid_argument("layout \"" + layout.text() + "\": item " + std::to_string(index + 1) + ": " + what);
}

// The record position after a position edit (nX, TRn, Tn, TLn) at pos; TL
// stops at the start of the record.
std::size_t moved_position(const LayoutOp& op, std::size_t pos) {
  const std::size_t w = static_cast<std::size_t>(op.w);
  switch (op.kind) {
    // T is absolute, so it can move either way; the parser has refused T0, which keeps op.w - 1
    // from going negative.
    case LayoutKind::t: return static_cast<std::size_t>(op.w - 1);
    case LayoutKind::tl: return pos > w ? pos - w : 0;
    default: return pos + w;  // nX, TRn
  }
}

// Runs a layout over the items. Each finished record is handed to
// `emit(std::string_view)`.
template <class Emit>
void run_writer(const Layout& layout, std::span<const Item> items, Emit&& emit) {
  // An interpreter over the flat program: pc is the next operation, next the next item, and left
  // holds the passes still to run of each open group. Position edits only change pos; put turns a
  // gap into blanks once text follows it, so a record does not end in the columns of a last nX.
  // The scale factor stays in force over later records and reversion until another P.
  const LayoutNode& root = layout.root();
  const std::vector<LayoutOp>& prog = root.program;
  std::string rec;
  rec.reserve(256);
  std::size_t pos = 0;  // current column, from 0
  std::size_t next = 0;  // next item
  int scale = 0;
  GroupCounts left(root.depth);
  std::array<char, 512> fbuf;
  std::string big;

  // Gives room for one field of w characters; wider than 512 it comes from big. The pointer holds
  // only until the next call, so put has to copy the field first.
  auto field = [&](int w) -> char* {
    if (static_cast<std::size_t>(w) <= fbuf.size()) return fbuf.data();
    big.resize(static_cast<std::size_t>(w));
    return big.data();
  };
  auto put = [&](const char* text, std::size_t n) {
    if (pos >= rec.size()) {
      rec.append(pos - rec.size(), ' ');
      rec.append(text, n);
    } else {  // back over earlier text (T, TL)
      std::size_t over = std::min(n, rec.size() - pos);
      // Only the columns that the new text covers are replaced; what stands further right in the
      // record stays.
      std::memcpy(rec.data() + pos, text, over);
      rec.append(text + over, n - over);
    }
    pos += n;
  };
  auto end_record = [&] {
    // The view passed to emit is good only during the call, as rec is cleared right after it; the
    // callbacks copy what they need.
    emit(std::string_view(rec));
    rec.clear();
    pos = 0;
  };
  auto write_item = [&](const LayoutOp& op) {
    const Item& it = items[next];
    if (op.kind == LayoutKind::a || (op.kind == LayoutKind::g && it.kind() == Item::Kind::text)) {
      if (it.kind() != Item::Kind::text) item_mismatch(layout, next, "A needs a text item");
      std::string_view t = it.text();
      if (op.w < 0) {
        put(t.data(), t.size());
      } else {
        std::size_t w = static_cast<std::size_t>(op.w);
        // Longer text is cut to its first w characters, shorter text is right-aligned: A5 writes
        // "abc" as "  abc".
        if (t.size() >= w) {
          put(t.data(), w);
        } else {
          char* f = field(op.w);
          std::memset(f, ' ', w - t.size());
          std::memcpy(f + (w - t.size()), t.data(), t.size());
          put(f, w);
        }
      }
    } else {
      char* f = field(op.w);
      if (it.kind() == Item::Kind::text) item_mismatch(layout, next, "a numeric edit descriptor needs a number");
      if (op.kind == LayoutKind::i || (op.kind == LayoutKind::g && it.kind() == Item::Kind::integer)) {
        if (it.kind() != Item::Kind::integer) item_mismatch(layout, next, "I needs an integer item");
        put_i(f, op.w, op.kind == LayoutKind::i ? op.d : -1, it.integer());
      } else {
        // Integer items are accepted by F, E and D and converted to double; G has sent them to
        // put_i above.
        double x = it.kind() == Item::Kind::real ? it.real() : static_cast<double>(it.integer());
        switch (op.kind) {
          case LayoutKind::f: put_f(f, op.w, op.d, scale, x); break;
          case LayoutKind::e: put_e(f, op.w, op.d, op.e, scale, x, 'E'); break;
          case LayoutKind::d: put_e(f, op.w, op.d, -1, scale, x, 'D'); break;
          default: put_g(f, op.w, op.d, op.e, scale, x); break;
        }
      }
      put(f, static_cast<std::size_t>(op.w));
    }
    ++next;
  };

  std::size_t pc = 0;
  for (;;) {
    if (pc == prog.size()) {
      // An end of the layout with no items left ends the run, so a layout without data descriptors
      // is written just once.
      if (next == items.size()) break;
      if (!root.revert_has_data)
        throw std::invalid_argument("layout \"" + layout.text() + "\" has no edit descriptor for the items left");
      end_record();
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
          // The record stops at the first data descriptor that finds no item, with the literal
          // text before it already in place and nothing after it. The jump leaves both loops, and
          // the unfinished record is still emitted.
          if (next == items.size()) goto done;
          write_item(op);
        }
        break;
      case LayoutKind::x:
      case LayoutKind::tr:
      case LayoutKind::t:
      case LayoutKind::tl: pos = moved_position(op, pos); break;
      case LayoutKind::slash:
        for (int r = 0; r < op.repeat; ++r) end_record();
        break;
      case LayoutKind::colon:
        if (next == items.size()) goto done;
        break;
      case LayoutKind::scale: scale = op.w; break;
      case LayoutKind::literal: put(op.text.data(), op.text.size()); break;
      case LayoutKind::group_begin: left.push_back(op.repeat); break;
      case LayoutKind::group_end:
        if (--left.back() > 0) {
          // Goes to the first operation inside the group, not to group_begin, which would push a
          // second count for the same group. The continue keeps ++pc from passing over that
          // operation.
          pc = op.jump + 1;
          continue;
        }
        left.pop_back();
        break;
      // flatten replaces group nodes by a begin and end pair, so this kind does not occur in a
      // program; the case only completes the switch.
      case LayoutKind::group: break;
    }
    ++pc;
  }
done:
  end_record();
}

}  // namespace

std::vector<std::string> format_records(const Layout& layout, std::span<const Item> items) {
  std::vector<std::string> out;
  run_writer(layout, items, [&](std::string_view rec) { out.emplace_back(rec); });
  return out;
}

std::vector<std::string> format_records(std::string_view layout, std::span<const Item> items) {
  return format_records(Layout(layout), items);
}

std::vector<std::string> format_records(std::string_view layout, std::initializer_list<Item> items) {
  return format_records(Layout(layout), std::span<const Item>(items.begin(), items.size()));
}

std::string format(std::string_view layout, std::span<const Item> items) {
  std::string out;
  // A flag rather than a test for an empty out, because a first record that is itself empty still
  // needs the '\n' after it.
  bool first = true;
  run_writer(Layout(layout), items, [&](std::string_view rec) {
    if (!first) out.push_back('\n');
    out.append(rec);
    first = false;
  });
  return out;
}

std::string format(std::string_view layout, std::initializer_list<Item> items) {
  return format(layout, std::span<const Item>(items.begin(), items.size()));
}

void write_rec(std::ostream& os, const Layout& layout, std::span<const Item> items) {
  // All records are built before the one write, so an item that does not suit the layout throws
  // while os is still untouched.
  std::string out;
  run_writer(layout, items, [&](std::string_view rec) {
    out.append(rec);
    out.push_back('\n');
  });
  os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void write_rec(std::ostream& os, std::string_view layout, std::span<const Item> items) {
  write_rec(os, Layout(layout), items);
}

void write_rec(std::ostream& os, std::string_view layout, std::initializer_list<Item> items) {
  write_rec(os, Layout(layout), std::span<const Item>(items.begin(), items.size()));
}

// ====================================================================== reader

namespace {

ReadResult read_error(std::string_view field, std::string reason) {
  ReadResult r;
  r.status = ReadResult::Status::error;
  r.field.assign(field);
  r.reason = std::move(reason);
  return r;
}

// An integer field: blanks are ignored, an all-blank field is zero.
bool parse_int(std::string_view f, long long& v) {
  char buf[40];
  int n = 0;
  for (char c : f) {
    if (c == ' ') continue;
    if (n >= 39) return false;
    buf[n++] = c;
  }
  if (n == 0) {
    v = 0;
    return true;
  }
  const char* p = buf;
  const char* end = buf + n;
  bool neg = false;
  if (*p == '+' || *p == '-') {
    neg = *p == '-';
    ++p;
  }
  if (p == end) {  // a sign alone reads as zero
    v = 0;
    return true;
  }
  unsigned long long u = 0;
  // Reading into an unsigned type takes no sign, so a second one ("+-5") fails here. Characters
  // left over after the digits fail too.
  auto r = std::from_chars(p, end, u);
  if (r.ec != std::errc() || r.ptr != end) return false;
  if (neg) {
    // The negative range reaches one further than the positive, which lets the smallest long long
    // be read.
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1ULL) return false;
    v = static_cast<long long>(0ULL - u);
  } else {
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
    v = static_cast<long long>(u);
  }
  return true;
}

// A real field read with Fw.d (or E, D, G) and scale factor k: blanks are
// ignored; without a decimal point the last d digits are decimals; the
// exponent may be given as E, D or Q with an optional sign, or as a sign
// alone ("1.5-3"); without an exponent the value is divided by 10**k.
// Returns 0 on success, 1 for a field that is not a number, 2 for a value out
// of range.
template <class T>
int parse_real(std::string_view f, int d, int k, T& v) {
  // Normalised as "[-]digitsE<exp>" for from_chars.
  char buf[128];
  int n = 0;
  std::size_t i = 0;
  auto skip = [&] {
    while (i < f.size() && f[i] == ' ') ++i;
  };
  skip();
  if (i == f.size()) {
    v = 0;
    return 0;
  }
  bool neg = false;
  if (f[i] == '+' || f[i] == '-') {
    neg = f[i] == '-';
    ++i;
  }
  if (neg) buf[n++] = '-';
  int ndig = 0;
  long long point_shift = 0;  // digits after the point
  bool point = false;
  bool any_digit = false;
  for (; i < f.size(); ++i) {
    char c = f[i];
    if (c == ' ') continue;
    if (c >= '0' && c <= '9') {
      any_digit = true;
      // In "0.05" the zero after the point only raises point_shift; the 5 raises it to 2, and the
      // buffer holds "5" to be scaled by 10**-2.
      if (ndig == 0 && c == '0') {  // leading zeros carry no digits
        if (point) ++point_shift;
        continue;
      }
      if (ndig < 100) {
        buf[n++] = c;
        ++ndig;
        if (point) ++point_shift;
      } else if (!point) {
        --point_shift;  // digits past what is kept still count for the magnitude
      }
      continue;
    }
    if (c == '.') {
      if (point) return 1;
      point = true;
      continue;
    }
    break;
  }
  long long exp = 0;
  bool has_exp = false;
  if (i < f.size()) {
    char c = f[i];
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
      ++i;
      skip();
    } else if (c != '+' && c != '-') {
      return 1;
    }
    if (i == f.size()) return 1;  // an exponent letter needs a sign or digits
    bool eneg = false;
    if (f[i] == '+' || f[i] == '-') {
      eneg = f[i] == '-';
      ++i;
    }
    for (; i < f.size(); ++i) {  // a sign without digits: a zero exponent
      char ch = f[i];
      if (ch == ' ') continue;
      if (ch < '0' || ch > '9') return 1;
      // Stops growing once it has six digits, which cannot overflow and is still far outside the
      // range of any target.
      if (exp < 100000) exp = exp * 10 + (ch - '0');
    }
    if (eneg) exp = -exp;
    has_exp = true;
  }
  // The field holds no digit before the exponent: "E5" fails, while "-" or "." reads as zero.
  if (!any_digit) {
    if (has_exp) return 1;
    v = 0;  // a sign or a point alone
    return 0;
  }
  // Only zeros were met, so buf holds no mantissa for from_chars; the sign is kept as a negative
  // zero.
  if (ndig == 0) {
    v = neg ? -T(0) : T(0);
    return 0;
  }
  // A point in the field overrides d: "12345" with d = 3 is 12345e-3 = 12.345, while "1.5-3" is 15
  // with exponent -3 - 1 = -4, or 0.0015. The scale factor counts only without an exponent: under
  // 1P "1.5" reads as 0.15.
  long long scale = exp - (point ? point_shift : d);
  if (!has_exp) scale -= k;
  buf[n++] = 'e';
  auto r = std::to_chars(buf + n, buf + sizeof buf, scale);
  T out{};
  auto res = std::from_chars(buf, r.ptr, out);
  // from_chars gives the same code for too large and too small and leaves out unset, so the sign
  // of scale decides: as doubles, "1E-400" reads as zero and "1E400" returns 2.
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is an error.
    if (scale < 0) {
      v = neg ? -T(0) : T(0);
      return 0;
    }
    return 2;
  }
  if (res.ec != std::errc()) return 1;
  v = out;
  return 0;
}

// The targets as a sequence of scalar slots.
class Targets {
 public:
  explicit Targets(std::span<const In> items) : items_(items) { settle(); }
  bool done() const { return i_ == items_.size(); }
  const In& current() const { return items_[i_]; }
  std::size_t element() const { return j_; }
  void advance() {
    ++j_;
    settle();
  }

 private:
  // Runs from the constructor too, so that empty spans are passed over wherever they stand and
  // current() has an element whenever done() is false.
  void settle() {
    while (i_ < items_.size() && j_ >= items_[i_].size()) {
      ++i_;
      j_ = 0;
    }
  }
  std::span<const In> items_;
  std::size_t i_ = 0;
  std::size_t j_ = 0;
};

// One field into the current target.
ReadResult read_field(const LayoutOp& op, std::string_view rec, std::size_t& pos, int scale, const In& target,
                      std::size_t element) {
  using K = In::Kind;
  bool text_target = target.kind() == K::text;
  // Field width: A without width takes the string's size, or the rest.
  std::size_t w;
  if (op.w >= 0) {
    w = static_cast<std::size_t>(op.w);
  } else {
    auto& s = *static_cast<std::string*>(target.ptr());
    // A string that is not empty sets the width by its size, so one that is reused keeps the width
    // of its previous read; clear it to take the rest of the record again.
    w = !text_target ? 0 : (!s.empty() ? s.size() : (pos < rec.size() ? rec.size() - pos : 0));
  }
  // A field that begins past the end of the record is empty, so a number there reads as zero and a
  // text as blanks. pos moves on by the full width in any case.
  std::string_view f = pos < rec.size() ? rec.substr(pos, w) : std::string_view();
  pos += w;

  bool as_text = op.kind == LayoutKind::a || (op.kind == LayoutKind::g && text_target);
  if (as_text) {
    if (!text_target) return read_error(f, "A edit descriptor for a numeric target");
    auto& s = *static_cast<std::string*>(target.ptr());
    s.assign(f);
    s.resize(w, ' ');
    return {};
  }
  if (text_target) return read_error(f, "numeric edit descriptor for a text target");

  bool as_int = op.kind == LayoutKind::i || (op.kind == LayoutKind::g && (target.kind() == K::i32 ||
                                                                        target.kind() == K::i64 ||
                                                                        target.kind() == K::span_i32));
  if (as_int) {
    long long v = 0;
    if (!parse_int(f, v)) return read_error(f, "not an integer");
    switch (target.kind()) {
      case K::i32:
      case K::span_i32:
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
          return read_error(f, "integer out of range");
        static_cast<int*>(target.ptr())[target.kind() == K::i32 ? 0 : element] = static_cast<int>(v);
        break;
      case K::i64: *static_cast<long long*>(target.ptr()) = v; break;
      case K::f64: *static_cast<double*>(target.ptr()) = static_cast<double>(v); break;
      case K::span_f64: static_cast<double*>(target.ptr())[element] = static_cast<double>(v); break;
      case K::f32: *static_cast<float*>(target.ptr()) = static_cast<float>(v); break;
      case K::text: break;
    }
    return {};
  }
  int rc = 0;
  switch (target.kind()) {
    case K::f64: rc = parse_real(f, op.d, scale, *static_cast<double*>(target.ptr())); break;
    case K::span_f64: rc = parse_real(f, op.d, scale, static_cast<double*>(target.ptr())[element]); break;
    case K::f32: rc = parse_real(f, op.d, scale, *static_cast<float*>(target.ptr())); break;
    default: return read_error(f, "real edit descriptor for an integer target");
  }
  if (rc == 1) return read_error(f, "not a number");
  if (rc == 2) return read_error(f, "number out of range");
  return {};
}

// Runs a layout over the targets; next_record(std::string_view&) gives the
// records after the first one.
template <class Next>
ReadResult run_reader(const Layout& layout, std::string_view first, std::span<const In> items, Next&& next_record) {
  // Steps through the program as run_writer does, with targets in place of items; scale and
  // reversion work alike. Targets filled before a field that fails keep their new values, and the
  // later ones are left as they were.
  const LayoutNode& root = layout.root();
  const std::vector<LayoutOp>& prog = root.program;
  std::string_view rec = first;
  std::size_t pos = 0;
  int scale = 0;
  Targets t(items);
  GroupCounts left(root.depth);
  std::size_t pc = 0;
  for (;;) {
    if (pc == prog.size()) {
      if (t.done()) return {};
      if (!root.revert_has_data)
        return read_error("", "layout \"" + layout.text() + "\" has no edit descriptor for the items left");
      if (!next_record(rec)) return read_error("", "end of file inside a record group");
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
          // Once every target is set the read ends at the next data descriptor, so the rest of the
          // record is not looked at.
          if (t.done()) return {};
          ReadResult res = read_field(op, rec, pos, scale, t.current(), t.element());
          if (!res.ok()) return res;
          t.advance();
        }
        break;
      case LayoutKind::x:
      case LayoutKind::tr:
      case LayoutKind::t:
      case LayoutKind::tl: pos = moved_position(op, pos); break;
      case LayoutKind::slash:
        for (int r = 0; r < op.repeat; ++r) {
          // A slash asks for its record even when all targets are set: "(i5/)" with one target
          // takes two records, and fails if there is no second one.
          if (!next_record(rec)) return read_error("", "end of file inside a record group");
          pos = 0;
        }
        break;
      case LayoutKind::colon:
        if (t.done()) return {};
        break;
      case LayoutKind::scale: scale = op.w; break;
      // Literal text is not compared with the record; the read only steps over as many columns.
      case LayoutKind::literal: pos += op.text.size(); break;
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

}  // namespace

ReadResult read_rec(std::string_view record, const Layout& layout, std::span<const In> items) {
  // Records after the first are empty and never run out, so the fields in them read as zero or as
  // blanks and the end-of-file errors of run_reader cannot arise here.
  return run_reader(layout, record, items, [](std::string_view& rec) {
    rec = std::string_view();
    return true;
  });
}

ReadResult read_rec(std::string_view record, std::string_view layout, std::initializer_list<In> items) {
  return read_rec(record, Layout(layout), std::span<const In>(items.begin(), items.size()));
}

ReadResult read_records(const std::function<bool(std::string&)>& next_line, const Layout& layout,
                        std::span<const In> items) {
  // Holds the current record: run_reader works on a view of it, so it has to live until that call
  // returns.
  std::string line;
  if (!next_line(line)) {
    ReadResult r;
    r.status = ReadResult::Status::end_of_file;
    return r;
  }
  return run_reader(layout, line, items, [&](std::string_view& rec) {
    if (!next_line(line)) return false;
    // next_line may have moved or resized the string, so the view is taken anew after each line.
    rec = line;
    return true;
  });
}

}  // namespace klib
