// The line-counting record reader and the messages of failed reads.
#include <istream>
#include <string>

#include "lib/record.hpp"
#include "lib/stop.hpp"

namespace klib {

std::string IoError::message() const {
  return input_error_text(file, line, field, reason);
}

void input_error(const RecordReader& rr, std::string_view field, std::string_view reason) {
  input_error(rr.name(), rr.line_number(), field, reason);
}

void input_error(const RecordReader& rr, const ReadResult& r) {
  if (r.eof()) input_error(rr, "", "unexpected end of file");
  input_error(rr, r.field, r.reason);
}

// ============================================================ record reader

RecordReader::RecordReader(std::istream& is, std::string name) : is_(is), name_(std::move(name)) {
  const std::streamoff at = is_.tellg();
  starts_.push_back(at < 0 ? 0 : at);
}

// starts_[k] is the offset of line k + 1 (from 1); the offsets follow from the
// lengths of the lines read, so reading costs no seek.
bool RecordReader::getline(std::string& line) {
  if (!std::getline(is_, line)) return false;
  const std::streamoff next = starts_[static_cast<std::size_t>(line_)] +
                              static_cast<std::streamoff>(line.size()) + (is_.eof() ? 0 : 1);
  ++line_;
  if (static_cast<std::size_t>(line_) < starts_.size()) {
    starts_[static_cast<std::size_t>(line_)] = next;
  } else {
    starts_.push_back(next);
  }
  return true;
}

ReadResult RecordReader::read(const Layout& layout, std::span<const In> items) {
  ReadResult r = read_records([this](std::string& s) { return getline(s); }, layout, items);
  if (!r.ok()) error_ = IoError{name_, line_, r.field, r.eof() ? "end of file" : r.reason};
  return r;
}

ReadResult RecordReader::read(std::string_view layout, std::initializer_list<In> items) {
  return read(Layout(layout), std::span<const In>(items.begin(), items.size()));
}

ReadResult RecordReader::read_free(std::span<const In> items) {
  ReadResult r = read_free_records([this](std::string& s) { return getline(s); }, items);
  if (!r.ok()) error_ = IoError{name_, line_, r.field, r.eof() ? "end of file" : r.reason};
  return r;
}

ReadResult RecordReader::read_free(std::initializer_list<In> items) {
  return read_free(std::span<const In>(items.begin(), items.size()));
}

void RecordReader::rewind() {
  is_.clear();
  is_.seekg(starts_.front());
  line_ = 0;
}

bool RecordReader::backspace() {
  if (line_ == 0) return false;
  is_.clear();
  is_.seekg(starts_[static_cast<std::size_t>(line_ - 1)]);
  if (!is_) {  // a stream that cannot seek
    is_.clear();
    return false;
  }
  --line_;
  return true;
}

}  // namespace klib
