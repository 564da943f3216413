// The record writer: items through an edit-descriptor layout into records.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <ostream>
#include <stdexcept>
#include <string>

#include "lib/layout.hpp"
#include "lib/ranges.hpp"
#include "lib/record.hpp"
#include "lib/record_count.hpp"
#include "lib/stop.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

// Number formatting. Digits come from std::to_chars, which rounds the exact
// binary value correctly (ties to even, as the Fortran run time does).

void fill_stars(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// Infinity and NaN in real fields.
void put_nonfinite(char* out, int w, double x) {
  // Three characters are the least that "NaN" or "Inf" needs; a narrower field can only show
  // stars.
  if (w < 3) return fill_stars(out, w);
  std::memset(out, ' ', static_cast<std::size_t>(w));
  if (std::isnan(x)) {
    std::memcpy(out + w - 3, "NaN", 3);
    return;
  }
  bool neg = std::signbit(x);
  if (neg && w == 3) return fill_stars(out, w);
  // The long word needs 8 columns, or 9 with a minus. Negative infinity thus reads "-Inf" in
  // widths 4 to 8 and "-Infinity" from 9 on; a plain one changes over at 8.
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
  // The magnitude is formed in unsigned arithmetic because negating the smallest long long would
  // overflow.
  unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  auto r = std::to_chars(digits, digits + sizeof digits, u);
  int nd = static_cast<int>(r.ptr - digits);
  if (m == 0 && v == 0) nd = 0;  // Iw.0 writes zero as blanks
  // m is the least number of digits: I6.4 with -42 gets two zeros and gives " -0042". A negative m
  // sets no minimum.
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
  // Taken from the sign bit, not from a comparison, so -0.0 and a negative value that rounds to
  // zero keep their minus: -0.001 in F6.2 is " -0.00".
  bool neg = std::signbit(x);
  double ax = std::fabs(x);
  // The number written is D * 10**-d, D being |x| rounded at d+k decimals.
  std::string digits;
  std::array<char, 400> sbuf;
  const char* first;
  const char* last;
  // Shifting the point in the digit string, not multiplying x, keeps the rounding exact. With d 2,
  // k 1 and 1.234, p is 3, the digits are 1234, and two of them go before the point: 12.34.
  int p = d + k;
  if (p < 0) {  // a negative scale factor beyond the decimals: scale in binary
    // There is no negative number of decimals to ask for, so here the value itself is scaled. With
    // d 2 and k -4 it is multiplied by 1e-4 and rounded at 2 decimals.
    ax *= std::pow(10.0, k);
    p = d;
  }
  // Below this limit there are at most 300 digits before the point, so together with the point and
  // p decimals the text fits the p + 310 characters reserved next.
  if (ax >= 1e300) return fill_stars(out, w);
  std::size_t need = static_cast<std::size_t>(p) + 310;
  char* buf = sbuf.data();
  if (need > sbuf.size()) {
    // digits is only storage for a long text; up to 90 decimals the array on the stack is enough.
    digits.resize(need);
    buf = digits.data();
  }
  auto r = std::to_chars(buf, buf + need, ax, std::chars_format::fixed, p);
  // Integer part and fraction, without the point, as one digit string.
  char* dot = std::find(buf, r.ptr, '.');
  if (dot != r.ptr) {
    // Closes the gap left by the point; the end moves back by one to match.
    std::memmove(dot, dot + 1, static_cast<std::size_t>(r.ptr - dot - 1));
    --r.ptr;
  }
  first = buf;
  last = r.ptr;
  while (first < last && *first == '0') ++first;
  int nd = static_cast<int>(last - first);
  int nint = nd > d ? nd - d : 0;  // digits before the point
  // Stripping the leading zeros also strips those after the point, which are put back from this
  // count. 0.05 in F6.2 leaves the digit 5, so one zero is written before it and the field is "
  // 0.05".
  int nfrac_lead = nd < d ? d - nd : 0;  // zeros after the point before the digits
  int len = (neg ? 1 : 0) + nint + 1 + d;
  bool lead_zero = false;
  if (nint == 0) {
    // The zero before the point is left out when the field has no room for it: 0.05 in F3.2 is
    // ".05". With no decimals it must stay, or a lone point would be written, and a field too
    // short for it gets stars.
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
  // For k of 0 or less, the -k zeros after the point use up decimals; for a positive k one digit
  // more is written. 123.4 with d 4 gives 0.1234E+03 for k 0 and 1.2340E+02 for k 1.
  int n = k <= 0 ? d + k : d + 1;  // significant digits
  // Refuses scale factors that leave no digit or put more digits before the point than there are;
  // the limit of 400 digits keeps the work within sbuf and tmp.
  if (n <= 0 || k >= d + 2 || n > 400) return fill_stars(out, w);
  bool neg = std::signbit(x);
  double ax = std::fabs(x);
  char sbuf[420];
  int ex = 0;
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
    // from_chars accepts a minus but no plus, so a plus is stepped over and a minus is left for
    // it.
    std::from_chars(ep + (ep[1] == '+' ? 2 : 1), r.ptr, s);
    // to_chars puts one digit before the point and this form puts k there, so the exponent makes
    // up the difference. For 123.4, s is 2, which gives 3 with k 0. Zero skips this and keeps
    // exponent 0.
    ex = s + 1 - k;
  }
  // Exponent text.
  char etext[16];
  int elen = 0;
  int aex = ex < 0 ? -ex : ex;
  char edig[12];
  int nedig = static_cast<int>(std::to_chars(edig, edig + sizeof edig, aex).ptr - edig);
  // Without an exponent width the exponent part is 4 characters either way: a third digit takes
  // the place of the letter. 1e100 with d 4 and k 0 is 0.1000+101.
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

  // For k -1 and d 4 this counts the point, one zero and three digits, 5 in all; for a positive k,
  // the n digits and the point.
  int mlen = k <= 0 ? 1 + (-k) + n : n + 1;  // mantissa without sign or leading zero
  int len = (neg ? 1 : 0) + mlen + elen;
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
  // The blanks that stand where the exponent would be, so that the digits of fixed and exponent
  // forms line up in a column.
  int nb = e < 0 ? 4 : e + 2;
  double ax = std::fabs(x);
  int digits_before = 0;  // the exponent of 0.ddd after rounding to d digits
  if (ax == 0) {
    digits_before = 1;
  } else if (d > 0) {
    char tmp[440];
    if (d > 400) return fill_stars(out, w);
    // Rounding comes before the choice of form because it can add a digit: 9.996 with d 3 becomes
    // 1.00e+01, so digits_before is 2 and it is written as 10.0, not 10.00.
    auto r = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::scientific, d - 1);
    char* ep = std::find(tmp, r.ptr, 'e');
    int s = 0;
    std::from_chars(ep + (ep[1] == '+' ? 2 : 1), r.ptr, s);
    digits_before = s + 1;
  } else {
    // With no decimals there are no digits to place, and the value goes to the exponent form.
    digits_before = -1;
  }
  if (digits_before >= 0 && digits_before <= d && w - nb > 0) {
    // The scale factor is 0 here because G applies it to the exponent form only; in fixed form it
    // would change the value shown.
    put_f(out, w - nb, d - digits_before, 0, x);
    // put_f filled only its own part with stars, so the whole field is filled to match.
    if (out[0] == '*') return fill_stars(out, w);
    std::memset(out + (w - nb), ' ', static_cast<std::size_t>(nb));
    return;
  }
  put_e(out, w, d, e, k, x, 'E');
}

}  // namespace

// Compares addresses, so another stream that shares the buffer of one of these does not count as
// the screen. write_rec uses this to decide whether non-finite results stop the run.
bool is_screen(const std::ostream& os) { return &os == &std::cout || &os == &std::cerr || &os == &std::clog; }

namespace {

// The stream's slot for the name of its output: a std::string the stream
// owns (copied with copyfmt, deleted with the stream).
int output_name_slot() {
  // xalloc gives out a new index on each call, so it is called once and all streams use the same
  // slot.
  static const int slot = std::ios_base::xalloc();
  return slot;
}

void own_output_name(std::ios_base::event ev, std::ios_base& s, int slot) {
  void*& p = s.pword(slot);
  if (p == nullptr) return;
  if (ev == std::ios_base::erase_event) {
    delete static_cast<std::string*>(p);
    p = nullptr;
  } else if (ev == std::ios_base::copyfmt_event) {
    // copyfmt has copied the bare pointer, so both streams point at one string at this moment. A
    // copy of its own keeps the two from deleting the same string.
    p = new std::string(*static_cast<const std::string*>(p));
  }
}

}  // namespace

void name_output(std::ostream& os, std::string_view name) {
  const int slot = output_name_slot();
  void*& p = os.pword(slot);
  if (p != nullptr) {
    // The callback is already registered with the string. A second registration would copy the
    // string twice at a copyfmt and lose the first copy.
    static_cast<std::string*>(p)->assign(name);
    return;
  }
  p = new std::string(name);
  os.register_callback(own_output_name, slot);
}

// The view points into the string the stream owns, so it holds only until the stream is renamed,
// given another format by copyfmt, or destroyed.
std::string_view output_name(const std::ostream& os) {
  // pword is not const; the slot is only read here.
  const void* p = const_cast<std::ostream&>(os).pword(output_name_slot());
  if (p != nullptr) return std::string_view(*static_cast<const std::string*>(p));
  // A counting stream writes its target's output: the name is the target's
  // as it is now (the target may have been opened after the counter was made).
  if (const auto* counted = dynamic_cast<const CountingOutput*>(&os)) return output_name(counted->target());
  return {};
}

namespace {

// " a result that is not a finite number (NaN) would be written[ to <file>]: "
std::string non_finite_text(double x, std::string_view file) {
  std::string msg = " a result that is not a finite number (";
  msg += std::isnan(x) ? "NaN" : (x < 0 ? "-Infinity" : "Infinity");
  msg += ") would be written";
  if (!file.empty()) {
    msg += " to ";
    msg += file;
  }
  return msg + ": ";
}

}  // namespace

// Returns x so that the check can stand inside an expression.
double finite_result(double x, std::string_view what, std::string_view file) {
  if (!std::isfinite(x)) stop(non_finite_text(x, file) + std::string(what));
  return x;
}

void non_finite_result(double x, std::size_t item, std::string_view record, std::string_view layout,
                       std::string_view file) {
  std::string msg = non_finite_text(x, file) + "item " + std::to_string(item);
  // record is the part written before the bad item; it shows where in the output the value would
  // have stood. A blank one is left out.
  const std::string_view shown = trim_right(record);
  if (!shown.empty()) {
    msg += " after \"";
    msg += shown;
    msg += "\"";
  }
  if (!layout.empty()) {
    msg += " (layout ";
    msg += layout;
    msg += ")";
  }
  stop(msg);
}

namespace {

[[noreturn]] void item_mismatch(const Layout& layout, std::size_t index, const char* what) {
  throw std::invalid_argument("layout \"" + layout.text() + "\": item " + std::to_string(index + 1) + ": " + what);
}

// Runs a layout over the items. Each finished record is handed to
// `emit(std::string_view)`. With `finite_only`, a real item that is not a
// finite number stops the run (non_finite_result) before its record is
// handed on.
template <class Emit>
void run_writer(const Layout& layout, std::span<const Item> items, Emit&& emit, bool finite_only = false,
                std::string_view file = {}) {
  std::string rec;
  rec.reserve(256);
  std::size_t pos = 0;  // current column, from 0
  std::size_t next = 0;  // next item
  std::array<char, 512> fbuf;
  std::string big;

  // Gives w characters of scratch space. The next call may reuse or move them, so a field must be
  // put before another is asked for.
  auto field = [&](int w) -> char* {
    if (static_cast<std::size_t>(w) <= fbuf.size()) return fbuf.data();
    big.resize(static_cast<std::size_t>(w));
    return big.data();
  };
  auto put = [&](const char* text, std::size_t n) {
    // Compared by subtraction because pos + n could wrap around. It runs before blanks are filled
    // in, so a far column cannot make the record grow first.
    if (pos > kMaxRecordLength || n > kMaxRecordLength - pos)
      throw std::invalid_argument("layout \"" + layout.text() + "\": a record longer than " +
                                  std::to_string(kMaxRecordLength) + " characters");
    if (pos >= rec.size()) {
      // Blanks are added only once text follows. With 2 characters written and pos 5, 3 blanks go
      // in; a move at the end of a record leaves none behind.
      rec.append(pos - rec.size(), ' ');
      rec.append(text, n);
    } else {  // back over earlier text (T, TL)
      // Text that runs over the old end is split: at column 4 of a 6-character record, 5
      // characters overwrite 2 and append 3.
      std::size_t over = std::min(n, rec.size() - pos);
      std::memcpy(rec.data() + pos, text, over);
      rec.append(text + over, n - over);
    }
    pos += n;
  };
  auto end_record = [&] {
    emit(std::string_view(rec));
    rec.clear();
    pos = 0;
  };
  auto write_item = [&](const LayoutOp& op, int scale) {
    const Item& it = items[next];
    if (op.kind == LayoutKind::a || (op.kind == LayoutKind::g && it.kind() == Item::Kind::text)) {
      if (it.kind() != Item::Kind::text) item_mismatch(layout, next, "A needs a text item");
      std::string_view t = it.text();
      if (op.w < 0) {
        put(t.data(), t.size());
      } else {
        std::size_t w = static_cast<std::size_t>(op.w);
        // Too long a text keeps its leftmost w characters, and a shorter one is set to the right:
        // "abc" is "ab" in A2 and "  abc" in A5.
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
        // An integer item is allowed under F, E and D and is converted; only a real item can be
        // non-finite.
        double x = it.kind() == Item::Kind::real ? it.real() : static_cast<double>(it.integer());
        if (finite_only && !std::isfinite(x)) non_finite_result(x, next + 1, rec.substr(0, pos), layout.text(), file);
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

  // run_layout shares pos with put and end_record, so column moves and written text act on the
  // same place. It asks for items left, then calls back for an item, a record end or a literal
  // text.
  const LayoutRunEnd end = run_layout(
      layout.root(), pos, [&] { return next < items.size(); },
      [&](const LayoutOp& op, int scale) {
        write_item(op, scale);
        return true;
      },
      [&] {
        end_record();
        return true;
      },
      [&](const LayoutOp& op) { put(op.text.data(), op.text.size()); });
  if (end == LayoutRunEnd::no_descriptor)
    throw std::invalid_argument("layout \"" + layout.text() + "\" has no edit descriptor for the items left");
  // The last record is handed on here, even if it is empty, so a run that ends normally gives at
  // least one record.
  end_record();
}

}  // namespace

std::vector<std::string> format_records(const Layout& layout, std::span<const Item> items) {
  std::vector<std::string> out;
  // The record is copied because the view points into a buffer that is cleared for the next one.
  // Non-finite numbers pass as text here.
  run_writer(layout, items, [&](std::string_view rec) { out.emplace_back(rec); });
  return out;
}

std::vector<std::string> format_records(std::string_view layout, std::span<const Item> items) {
  return format_records(Layout(layout), items);
}

std::vector<std::string> format_records(std::string_view layout, std::initializer_list<Item> items) {
  return format_records(Layout(layout), std::span<const Item>(items.begin(), items.size()));
}

namespace {

// The records in one string, separated by '\n'.
std::string joined_records(std::string_view layout, std::span<const Item> items, bool finite_only,
                           std::string_view file) {
  std::string out;
  bool first = true;
  run_writer(
      Layout(layout), items,
      [&](std::string_view rec) {
        // A flag is needed because an empty out does not show whether a first, empty record has
        // already been added.
        if (!first) out.push_back('\n');
        out.append(rec);
        first = false;
      },
      finite_only, file);
  return out;
}

}  // namespace

std::string format(std::string_view layout, std::span<const Item> items) {
  return joined_records(layout, items, false, {});
}

std::string format(std::string_view layout, std::initializer_list<Item> items) {
  return format(layout, std::span<const Item>(items.begin(), items.size()));
}

std::string format_result(std::string_view layout, std::span<const Item> items, std::string_view file) {
  // The same text as format, except that a NaN or infinite real in a number field stops the run;
  // file only serves that message.
  return joined_records(layout, items, true, file);
}

std::string format_result(std::string_view layout, std::initializer_list<Item> items, std::string_view file) {
  return format_result(layout, std::span<const Item>(items.begin(), items.size()), file);
}

// The records are gathered first and written in one go, so a layout error or a non-finite result
// leaves the stream untouched. Non-finite numbers are let through to the screen only.
void write_rec(std::ostream& os, const Layout& layout, std::span<const Item> items) {
  std::string out;
  run_writer(
      layout, items,
      [&](std::string_view rec) {
        out.append(rec);
        out.push_back('\n');
      },
      !is_screen(os), output_name(os));
  os.write(out.data(), static_cast<std::streamsize>(out.size()));
}

void write_rec(std::ostream& os, std::string_view layout, std::span<const Item> items) {
  // Makes a new Layout on each call; the overload above takes one that can be kept and used again.
  write_rec(os, Layout(layout), items);
}

void write_rec(std::ostream& os, std::string_view layout, std::initializer_list<Item> items) {
  write_rec(os, Layout(layout), std::span<const Item>(items.begin(), items.size()));
}

}  // namespace klib
