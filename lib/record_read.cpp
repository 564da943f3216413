// The fixed-column record reader: records through an edit-descriptor layout
// into targets.
#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "lib/layout.hpp"
#include "lib/real_constant.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace klib {

namespace {

ReadResult read_error(std::string_view field, std::string reason) {
  ReadResult r;
  r.status = ReadResult::Status::error;
  r.field.assign(field);
  r.reason = std::move(reason);
  return r;
}

// An integer field: blanks before and after the digits are passed over, an
// all-blank field is zero. A field that reads so with its inner blanks
// ignored, or with a bare sign, is cut (field_cut), which the caller checks.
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
  if (p == end) {  // a sign alone: cut
    v = 0;
    return true;
  }
  unsigned long long u = 0;
  auto r = std::from_chars(p, end, u);
  if (r.ec != std::errc() || r.ptr != end) return false;
  if (neg) {
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + 1ULL) return false;
    v = static_cast<long long>(0ULL - u);
  } else {
    if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return false;
    v = static_cast<long long>(u);
  }
  return true;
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

// "column 7" or "columns 8-30" (from 1).
std::string columns_text(std::size_t first, std::size_t last) {
  return first == last ? "column " + std::to_string(first)
                       : "columns " + std::to_string(first) + "-" + std::to_string(last);
}

// Sets `failed` to the error of a field that cannot be read (and returns false).
bool fail(ReadResult& failed, std::string_view field, std::string reason) {
  failed = read_error(field, std::move(reason));
  return false;
}

// A numeric field of columns pos+1 .. pos+w (from 1) that is cut: the
// read fails naming the columns and the field's text.
bool cut_failure(ReadResult& failed, std::string_view field, std::size_t pos, std::size_t w) {
  const std::size_t a = field.find_first_not_of(' ');
  const std::string_view text =
      a == std::string_view::npos ? field : field.substr(a, field.find_last_not_of(' ') - a + 1);
  fail(failed, text, field_cut_reason(field_cut(field), pos + 1, pos + w));
  failed.cut = true;
  return false;
}

// Any other field of columns pos+1 .. pos+w (from 1) that cannot be read:
// the reason names its columns, as that of a cut field does.
bool field_failure(ReadResult& failed, std::string_view field, std::size_t pos, std::size_t w,
                   std::string_view what) {
  return fail(failed, field, "the field of " + columns_text(pos + 1, pos + std::max<std::size_t>(w, 1)) + " " +
                                std::string(what));
}

bool real_failure(ReadResult& failed, std::string_view field, RealStatus rc, std::size_t pos, std::size_t w) {
  if (rc == RealStatus::cut) return cut_failure(failed, field, pos, w);
  return field_failure(failed, field, pos, w,
                       rc == RealStatus::bad ? "is not a number" : "holds a number out of range");
}

// One field into the current target; false, with `failed` set, when it
// cannot be read.
bool read_field(const LayoutOp& op, std::string_view rec, std::size_t& pos, int scale, const In& target,
                std::size_t element, ReadResult& failed) {
  using K = In::Kind;
  // The common case first: a real field of known width into a double.
  if ((target.kind() == K::f64 || target.kind() == K::span_f64) && op.w >= 0 &&
      (op.kind == LayoutKind::f || op.kind == LayoutKind::e || op.kind == LayoutKind::d ||
       op.kind == LayoutKind::g)) {
    const std::string_view f = pos < rec.size() ? rec.substr(pos, static_cast<std::size_t>(op.w)) : std::string_view();
    pos += static_cast<std::size_t>(op.w);
    double v = 0;
    const RealStatus rc = read_real_constant(f, RealForm::field, v, op.d, scale);
    if (rc != RealStatus::ok) return real_failure(failed, f, rc, pos - static_cast<std::size_t>(op.w), static_cast<std::size_t>(op.w));
    static_cast<double*>(target.ptr())[target.kind() == K::f64 ? 0 : element] = v;
    return true;
  }
  const bool text_target = target.kind() == K::text;
  const bool as_text = op.kind == LayoutKind::a || (op.kind == LayoutKind::g && text_target);
  const std::string_view rest = pos < rec.size() ? rec.substr(pos) : std::string_view();
  // A text descriptor is refused for a numeric target before the target is
  // touched (A without a width reports the rest of the record).
  if (as_text && !text_target)
    return field_failure(failed, op.w >= 0 ? rest.substr(0, static_cast<std::size_t>(op.w)) : rest, pos,
                         op.w >= 0 ? static_cast<std::size_t>(op.w) : rest.size(),
                         "has an A edit descriptor for a numeric target");
  // Field width: A without width takes the string's size, or the rest.
  std::size_t w;
  if (op.w >= 0) {
    w = static_cast<std::size_t>(op.w);
  } else {
    const auto& s = *static_cast<const std::string*>(target.ptr());
    w = !s.empty() ? s.size() : rest.size();
  }
  const std::string_view f = rest.substr(0, w);
  const std::size_t start = pos;
  pos += w;

  if (as_text) {
    auto& s = *static_cast<std::string*>(target.ptr());
    s.assign(f);
    s.resize(w, ' ');
    return true;
  }
  if (text_target) return field_failure(failed, f, start, w, "has a numeric edit descriptor for a text target");

  bool as_int = op.kind == LayoutKind::i || (op.kind == LayoutKind::g && (target.kind() == K::i32 ||
                                                                        target.kind() == K::i64 ||
                                                                        target.kind() == K::span_i32));
  if (as_int) {
    long long v = 0;
    if (!parse_int(f, v)) return field_failure(failed, f, start, w, "is not an integer");
    if (field_cut(f) != FieldCut::none) return cut_failure(failed, f, start, w);
    switch (target.kind()) {
      case K::i32:
      case K::span_i32:
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
          return field_failure(failed, f, start, w, "holds an integer out of range");
        static_cast<int*>(target.ptr())[target.kind() == K::i32 ? 0 : element] = static_cast<int>(v);
        break;
      case K::i64: *static_cast<long long*>(target.ptr()) = v; break;
      case K::f64: *static_cast<double*>(target.ptr()) = static_cast<double>(v); break;
      case K::span_f64: static_cast<double*>(target.ptr())[element] = static_cast<double>(v); break;
      case K::f32: *static_cast<float*>(target.ptr()) = static_cast<float>(v); break;
      case K::text: break;
    }
    return true;
  }
  // A real: the value is stored only when it converts.
  RealStatus rc = RealStatus::ok;
  const RealForm form = RealForm::field;
  switch (target.kind()) {
    case K::f64:
    case K::span_f64: {
      double v = 0;
      rc = read_real_constant(f, form, v, op.d, scale);
      if (rc == RealStatus::ok) static_cast<double*>(target.ptr())[target.kind() == K::f64 ? 0 : element] = v;
      break;
    }
    case K::f32: {
      float v = 0;
      rc = read_real_constant(f, form, v, op.d, scale);
      if (rc == RealStatus::ok) *static_cast<float*>(target.ptr()) = v;
      break;
    }
    default: return field_failure(failed, f, start, w, "has a real edit descriptor for an integer target");
  }
  if (rc != RealStatus::ok) return real_failure(failed, f, rc, start, w);
  return true;
}

// Whether a field through op into target reads a number.
bool reads_number(const LayoutOp& op, const In& target) {
  if (op.kind == LayoutKind::a) return false;
  return op.kind != LayoutKind::g || target.kind() != In::Kind::text;
}

// The skipped columns beside the numbers of a layout that leaves them blank
// by design (SkippedColumns::blank_beside_numbers, or with Before false
// blank_after_numbers): a number that begins in the skipped column before
// its field, or runs on into the one after it, has been cut, and a digit, a
// sign, a point or a letter there stands off its field (off_field); any
// other character passes, as the column is passed over.
template <bool Before>
class SkippedBeside {
 public:
  // A new record: nothing read on it yet.
  void new_record() {
    end_ = 0;
    last_ = nullptr;
    literal_ = {};
  }
  // A literal at column pos (from 0).
  void literal(std::size_t pos, std::string_view text) {
    literal_at_ = pos;
    literal_ = text;
  }
  // Before a field of width w at column p: the column after the last field
  // read and the column before this one, where either was skipped.
  bool before(std::string_view rec, std::size_t p, const LayoutOp& op, const In& target, ReadResult& failed) const {
    if (p <= end_) return true;  // nothing skipped
    // The usual case first: the skipped columns beside the fields blank.
    if ((p > rec.size() || rec[p - 1] == ' ') && (end_ >= rec.size() || rec[end_] == ' ')) return true;
    // The column before this field: a number cut first, then the column
    // after the last field, then any other character before this one.
    if constexpr (Before) {
      const bool held = p <= rec.size() && rec[p - 1] != ' ' && reads_number(op, target);
      if (held && !before_not_cut(rec, p, op, target, failed)) return false;
      if (!after(rec, failed)) return false;
      return !held || before_not_stray(rec, p, op, failed);
    }
    return after(rec, failed);
  }
  // A field read over [start, end).
  void read(std::size_t start, std::size_t end, const LayoutOp& op, const In& target) {
    start_ = start;
    end_ = end;
    last_ = &op;
    last_target_ = &target;
  }
  // The record ends: the column after the last field read.
  bool record_end(std::string_view rec, ReadResult& failed) const { return after(rec, failed); }

 private:
  static bool begins_number(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
  // What, standing alone in a blank column, belongs to a number or to its
  // field: a digit, a sign or a point (a value, or a digit of one, one
  // column off), a letter (a hemisphere letter one column early, an
  // exponent letter). Punctuation and any other byte do not: they pass
  // here (a tab before a field stops the read all the same: TabBefore).
  static bool off_field(char c) { return begins_number(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static bool continues_number(char c) {
    return begins_number(c) || c == 'D' || c == 'd' || c == 'E' || c == 'e';
  }
  // Whether column c (from 0) is one of the last literal's.
  bool literal_column(std::size_t c) const { return c >= literal_at_ && c - literal_at_ < literal_.size(); }
  // The text from column a (from 0) on, to the next blank, and back to
  // column `from` where it began before a.
  static std::string_view token(std::string_view rec, std::size_t a, std::size_t from) {
    std::size_t b = a;
    while (a > from && rec[a - 1] != ' ') --a;
    while (b < rec.size() && rec[b] != ' ') ++b;
    return rec.substr(a, b - a);
  }
  // Column c (from 0), blank by the layout and not blank, beside the field
  // of columns first-last (from 1): fails on what stands off the field,
  // passes anything else. Beside a blank field the character is the whole
  // value, one column off its field, and the message says so.
  static bool stray(ReadResult& failed, std::string_view rec, std::size_t c, std::size_t from, std::size_t first,
                    std::size_t last) {
    if (!off_field(rec[c])) return true;
    const std::string column = "a character stands in column " + std::to_string(c + 1) + ", which the layout keeps blank";
    const std::string_view field = first <= rec.size() ? rec.substr(first - 1, last - first + 1) : std::string_view();
    if (field.find_first_not_of(' ') == std::string_view::npos)
      return fail(failed, token(rec, c, from),
                  column + ", and the field of " + columns_text(first, last) +
                      " beside it is blank: a value one column off its field");
    return fail(failed, token(rec, c, from), column + " beside the field of " + columns_text(first, last) + ": it is cut");
  }
  // The skipped column before the field at column p (from 0), not blank:
  // a number that begins there and runs on into the field has been cut.
  bool before_not_cut(std::string_view rec, std::size_t p, const LayoutOp& op, const In& target,
                      ReadResult& failed) const {
    const std::size_t c = p - 1;
    const char ch = rec[c];
    if (!reads_number(op, target) || !begins_number(ch) || p >= rec.size() || rec[p] == ' ') return true;
    if (literal_column(c) && literal_[c - literal_at_] == ch) return true;
    return fail(failed, token(rec, c, c),
                "a number begins in column " + std::to_string(p) + ", which the layout skips, and runs on into the field of " +
                    columns_text(p + 1, field_last(p, op)) + ": it is cut");
  }
  // ... and any other character there, outside a literal, stands off the
  // field where it is one that can (stray).
  bool before_not_stray(std::string_view rec, std::size_t p, const LayoutOp& op, ReadResult& failed) const {
    if (literal_column(p - 1)) return true;
    return stray(failed, rec, p - 1, p - 1, p + 1, field_last(p, op));
  }
  // The last column (from 1) of a field beginning at column p (from 0).
  static std::size_t field_last(std::size_t p, const LayoutOp& op) {
    return p + static_cast<std::size_t>(op.w > 0 ? op.w : 1);
  }
  // The column after the last field read, skipped.
  bool after(std::string_view rec, ReadResult& failed) const {
    if (last_ == nullptr || end_ == 0 || end_ >= rec.size()) return true;
    const char ch = rec[end_];
    if (ch == ' ' || !reads_number(*last_, *last_target_)) return true;
    const bool runs_on = rec[end_ - 1] != ' ' && continues_number(ch);
    if (literal_column(end_) && (literal_[end_ - literal_at_] == ch || !runs_on)) return true;
    if (!runs_on) return stray(failed, rec, end_, start_, start_ + 1, end_);
    return fail(failed, token(rec, end_, start_),
                "the number of " + columns_text(start_ + 1, end_) + " runs on into column " + std::to_string(end_ + 1) +
                    ", which the layout skips: it is cut");
  }

  std::size_t start_ = 0, end_ = 0;  // the last field read on the record
  const LayoutOp* last_ = nullptr;   // ... its descriptor and target
  const In* last_target_ = nullptr;
  std::size_t literal_at_ = 0;       // the last literal on the record
  std::string_view literal_;
};

// A tab in a record read by its columns stands for blanks whose number the
// reader cannot know: every column after it is moved, and each field after
// it would be read from columns its value does not stand in (a name without
// its first letter, a value glued onto its neighbour or lost). A tab before
// a field the layout reads, in a column it skips or among a field's
// characters (a text field's too), fails the read, naming the tab's column
// and the first field after it; a tab after the last field read (a comment
// after a count) passes, as the rest of the record is not read.
class TabBefore {
 public:
  // A new record: nothing looked at yet.
  void new_record() {
    scanned_ = 0;
    at_ = std::string_view::npos;
    searched_ = false;
  }
  // Before the field beginning at column p (from 0): whether a tab is first
  // found here, among the columns before p not looked at yet.
  bool before(std::string_view rec, std::size_t p) {
    if (at_ != std::string_view::npos || p <= scanned_) return false;
    const std::size_t from = scanned_;
    scanned_ = p;
    return found_in(rec, from, p);
  }
  // The columns of the field first found after the tab: p to end (from 0).
  void field(std::size_t p, std::size_t end) {
    first_ = p + 1;
    last_ = std::max(end, p + 1);
  }
  // A field of columns p to end (from 0) that does not read, with no tab
  // before it: whether a tab among its characters is why.
  bool within(std::string_view rec, std::size_t p, std::size_t end) {
    if (p >= rec.size()) return false;
    at_ = rec.substr(0, std::min(end, rec.size())).find('\t', p);
    if (at_ == std::string_view::npos) return false;
    field(p, end);
    return true;
  }
  // A field of columns p to end (from 0) that read, with no tab before it:
  // whether a tab stands among its characters (its columns are looked at
  // once, the next field's search going on after them).
  bool inside(std::string_view rec, std::size_t p, std::size_t end) {
    const std::size_t from = std::max(scanned_, p);
    if (end <= from) return false;
    scanned_ = end;
    if (!found_in(rec, from, end)) return false;
    field(p, end);
    return true;
  }
  bool found() const { return at_ != std::string_view::npos; }
  // The read's failure: the tab's column, the field after it and the words
  // the tab stands between. `cut` as the read that met it.
  ReadResult failure(std::string_view rec, bool cut) const {
    std::size_t a = at_, b = at_ + 1;
    while (a > 0 && rec[a - 1] == ' ') --a;
    while (a > 0 && rec[a - 1] != ' ') --a;
    while (b < rec.size() && rec[b] == ' ') ++b;
    while (b < rec.size() && rec[b] != ' ') ++b;
    const char* where = at_ < first_ - 1 ? ", before the field of " : ", among the characters of the field of ";
    ReadResult r = read_error(visible(rec.substr(a, b - a)),
                              "a tab stands in column " + std::to_string(at_ + 1) + where + columns_text(first_, last_) +
                                  ": a tab moves every column after it, and the line is read by its columns");
    r.cut = cut;
    r.tab = true;
    return r;
  }

 private:
  // Whether the record's first tab stands among columns [from, end): the
  // columns before `from` were looked at already and hold none, so the
  // first tab is the only one to look for, and the record is searched for
  // it once.
  bool found_in(std::string_view rec, std::size_t from, std::size_t end) {
    if (!searched_) {
      tab_ = rec.find('\t');
      searched_ = true;
    }
    if (tab_ < from || tab_ >= end) return false;
    at_ = tab_;
    return true;
  }

  std::size_t scanned_ = 0;                     // columns [0, scanned_) looked at
  bool searched_ = false;                       // the record searched for its first tab
  std::size_t tab_ = std::string_view::npos;    // ... and where it stands (from 0)
  std::size_t at_ = std::string_view::npos;     // the tab's column (from 0)
  std::size_t first_ = 0, last_ = 0;            // the field after it (from 1)
};

// Runs a layout over the targets; next_record(std::string_view&) gives the
// records after the first one. A tab before a field read fails the read
// (TabBefore). With Check, the columns skipped beside the numbers are
// checked (SkippedColumns::blank_beside_numbers, or with Before false
// blank_after_numbers); without, the run pays nothing for it.
template <bool Check, bool Before, class Next>
ReadResult run_reader(const Layout& layout, std::string_view first, std::span<const In> items, Next&& next_record) {
  std::string_view rec = first;
  std::size_t pos = 0;
  Targets t(items);
  ReadResult failed;
  TabBefore tabs;
  [[maybe_unused]] SkippedBeside<Before> beside;
  // The record's end: a tab before a field read, then the column after the
  // last field.
  const auto record_end = [&] {
    if (tabs.found()) {
      failed = tabs.failure(rec, true);
      return false;
    }
    if constexpr (Check) {
      if (!beside.record_end(rec, failed)) return false;
    }
    return true;
  };
  const LayoutRunEnd end = run_layout(
      layout.root(), pos, [&] { return !t.done(); },
      [&](const LayoutOp& op, int scale) {
        const std::size_t start = pos;
        const bool tab_here = tabs.before(rec, start);
        bool ok = true;
        if constexpr (Check) {
          ok = beside.before(rec, pos, op, t.current(), failed) &&
               read_field(op, rec, pos, scale, t.current(), t.element(), failed);
          if (ok) beside.read(start, pos, op, t.current());
        } else {
          ok = read_field(op, rec, pos, scale, t.current(), t.element(), failed);
        }
        if (tab_here) tabs.field(start, pos);
        // A field after a tab, or holding one, that does not read: the tab
        // is why.
        if (!ok && (tabs.found() || tabs.within(rec, start, std::max(pos, start + 1))))
          failed = tabs.failure(rec, failed.cut);
        if (!ok) return false;
        // A tab among the characters of a field that reads (a name, a
        // text): its value holds the tab, and the columns after it are
        // moved all the same.
        if (!tabs.found() && tabs.inside(rec, start, pos)) {
          failed = tabs.failure(rec, true);
          return false;
        }
        t.advance();
        return true;
      },
      [&] {
        if (!record_end()) return false;
        tabs.new_record();
        if constexpr (Check) beside.new_record();
        if (next_record(rec)) return true;
        failed = read_error("", "end of file inside a record group");
        return false;
      },
      [&](const LayoutOp& op) {
        if constexpr (Check) beside.literal(pos, op.text);
        pos += op.text.size();
      });
  switch (end) {
    case LayoutRunEnd::done:
      if (!record_end()) return failed;
      return {};
    case LayoutRunEnd::stopped: return failed;
    case LayoutRunEnd::no_descriptor: break;
  }
  return read_error("", "layout \"" + layout.text() + "\" has no edit descriptor for the items left");
}

}  // namespace

// The layout's own way with its skipped columns.
template <class Next>
ReadResult run_reader(const Layout& layout, std::string_view first, std::span<const In> items, Next&& next_record) {
  switch (layout.skipped()) {
    case SkippedColumns::passed_over: break;
    case SkippedColumns::blank_beside_numbers: return run_reader<true, true>(layout, first, items, next_record);
    case SkippedColumns::blank_after_numbers: return run_reader<true, false>(layout, first, items, next_record);
  }
  return run_reader<false, false>(layout, first, items, next_record);
}

ReadResult read_rec(std::string_view record, const Layout& layout, std::span<const In> items) {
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
  std::string line;
  if (!next_line(line)) {
    ReadResult r;
    r.status = ReadResult::Status::end_of_file;
    return r;
  }
  return run_reader(layout, line, items, [&](std::string_view& rec) {
    if (!next_line(line)) return false;
    rec = line;
    return true;
  });
}

}  // namespace klib
