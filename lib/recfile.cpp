/*
 * Opens, reads and closes record files through numbered units, and cuts a byte stream into blocks.
 * fmpopen puts a stream in the unit table and writes the unit number, record length, last record
 * read and type into the control block. readd and fmpclose find the stream again through that
 * number, so fmpopen must have filled the block first. ByteBlocks works apart from the units:
 * to_marker or bytes replaces the current block, and copy and value then read from it.
 */
#include "lib/recfile.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "lib/glf.hpp"
#include "lib/record.hpp"
#include "lib/text.hpp"

namespace klib {

RecordUnits::RecordUnits() = default;
RecordUnits::~RecordUnits() = default;

namespace {

// Free-format integer of a descriptor field; false when it does not read.
bool field_int(const std::string& text, int& v) {
  // A read that succeeds but does not report exactly one value counts as failed too; fmpopen turns
  // that into rec_bad_type or rec_bad_length.
  std::size_t got = 0;
  const ReadResult r = read_free(text, {In(v)}, &got);
  return r && got == 1;
}

bool exists(const std::string& name) {
  struct stat st{};
  return ::stat(name.c_str(), &st) == 0;
}

}  // namespace

int fmpopen(RecordUnits& units, Fcb& fcb, const std::string& descriptor, const std::string& options) {
  // Fields separated by colons: name, two skipped, type, record length.
  std::string name;
  const auto c1 = descriptor.find(':');
  if (c1 == std::string::npos || c1 == 0) {
    name = std::string(trim_right(descriptor));
  } else {
    name = std::string(trim_right(descriptor.substr(0, c1)));
  }
  int type = 1;
  int recl = 0;
  if (c1 != std::string::npos && c1 != 0) {
    // A field counts only when a colon closes it. In "DATA:::2:64:" the colons stand at 4, 5, 6, 8
    // and 11, so the type is "2" and the length "64"; with fewer than four colons the type stays
    // 1.
    std::vector<std::size_t> colons{c1};
    for (std::size_t at = c1 + 1; colons.size() < 5;) {
      const auto c = descriptor.find(':', at);
      if (c == std::string::npos) break;
      colons.push_back(c);
      at = c + 1;
    }
    if (colons.size() >= 4) {
      if (!field_int(descriptor.substr(colons[2] + 1, colons[3] - colons[2] - 1), type)) return rec_bad_type;
    }
    if (type == 2 && colons.size() >= 5) {
      if (!field_int(descriptor.substr(colons[3] + 1, colons[4] - colons[3] - 1), recl)) return rec_bad_length;
    }
  }
  // Lengths are in 32-bit words, so a type 1 record has 512 bytes. Types other than 1 and 2 keep
  // no length, since readd takes it from the markers in the file.
  if (type == 1) recl = 128;
  if (type != 1 && type != 2) recl = 0;

  bool rd = false, wr = false, old = false, create = false;
  for (char ch : options) {
    switch (ch) {
      case 'r': case 'R': rd = true; break;
      case 'w': case 'W': wr = true; break;
      case 'o': case 'O': old = true; break;
      case 'c': case 'C': create = true; break;
      default: break;
    }
  }
  const bool there = exists(name);
  // Given together, the two letters cancel both checks: the file may then exist or not.
  if (old && !create && !there) return -ENOENT;
  if (create && !old && there) return -EEXIST;

  int unit = fcb(1);
  // A number from 70 to 99 in the block on entry asks for that unit; otherwise the counter gives
  // the next one, 70 following 99. A failed open steps the counter back.
  const bool from_counter = !(unit >= 70 && unit <= 99);
  if (from_counter) {
    units.counter_ = units.counter_ == 99 ? 70 : units.counter_ + 1;
    unit = units.counter_;
  }
  // Dropping the entry closes a stream that still held this unit, and it stays closed even if the
  // open below fails.
  units.files_.erase(unit);
  auto f = std::make_unique<std::fstream>();
  std::ios::openmode mode = std::ios::binary | std::ios::in;
  if (wr) mode |= std::ios::out;
  if (!there && (wr || create || !old)) {
    // Create the file first so that it can be opened for reading too.
    std::ofstream make(name, std::ios::binary);
    if (!make.is_open()) {
      const int err = errno ? errno : EACCES;
      if (from_counter) units.counter_ = units.counter_ == 70 ? 99 : units.counter_ - 1;
      return -err;
    }
  }
  errno = 0;
  f->open(name, mode);
  if (!f->is_open()) {
    const int err = errno ? errno : ENOENT;
    if (from_counter) units.counter_ = units.counter_ == 70 ? 99 : units.counter_ - 1;
    return -err;
  }
  units.files_[unit] = std::move(f);
  // Written only after a successful open, so a failed one leaves the block as it was. With fcb(3)
  // at 0 the next read in sequence takes record 1.
  fcb.w.fill(0);
  fcb(1) = unit;
  fcb(2) = recl;
  fcb(3) = 0;
  fcb(4) = (rd && !wr) ? 1 : 0;
  fcb(5) = type;
  return rec_ok;
}

int readd(RecordUnits& units, Fcb& fcb, std::span<std::int32_t> buf, int length, int& length_read, int record) {
  if (fcb(1) < 70) {
    length_read = 0;
    return rec_not_open;
  }
  const auto it = units.files_.find(fcb(1));
  if (it == units.files_.end()) {
    length_read = 0;
    return rec_not_open;
  }
  std::fstream& f = *it->second;
  const int first = record != 0 ? record : fcb(3) + 1;
  if (length < 1 || first < 1) return -EINVAL;
  int status = rec_ok;
  int last = first;
  if (fcb(5) == 1 || fcb(5) == 2) {
    const int recl = fcb(2);
    if (recl <= 0) return -EINVAL;  // a type-2 file without a record length
    // Whole records are read: 200 words at 128 a record take 2 records, so buf needs room for 256
    // words.
    const int n = (length - 1) / recl + 1;
    if (buf.size() < static_cast<std::size_t>(n) * static_cast<std::size_t>(recl)) return -EINVAL;
    const std::streamoff bytes = static_cast<std::streamoff>(recl) * 4;
    for (int k = 1; k <= n; ++k) {
      // A read that met the end leaves the stream failed, and seekg would then not move it.
      // Records count from 1: record 3 of 128 words starts at byte 1024.
      f.clear();
      f.seekg(static_cast<std::streamoff>(first + k - 2) * bytes);
      auto* dst = reinterpret_cast<char*>(buf.data() + static_cast<std::size_t>(k - 1) * static_cast<std::size_t>(recl));
      f.read(dst, bytes);
      const std::streamsize got = f.gcount();
      if (got == bytes) {
        status = rec_ok;
      } else if (got == 0) {
        status = rec_eof;
      } else {
        std::memset(dst + got, 0, static_cast<std::size_t>(bytes - got));
        status = rec_short;
      }
    }
    last = first + n - 1;
  } else {
    // One sequential record: length marker, data, length marker.
    std::int32_t head = 0;
    f.clear();
    f.read(reinterpret_cast<char*>(&head), 4);
    // No byte at all is the end of the file; a marker cut short is an I/O error.
    if (f.gcount() == 0) {
      length_read = 0;
      return rec_eof;
    }
    if (f.gcount() != 4 || head < 0) return -EIO;
    const int words = head / 4;
    std::vector<std::int32_t> rec(static_cast<std::size_t>(words));
    f.read(reinterpret_cast<char*>(rec.data()), head);
    std::int32_t tail = 0;
    f.read(reinterpret_cast<char*>(&tail), 4);
    // Data cut short leaves the stream failed, so it is caught here along with markers that
    // differ.
    if (!f || tail != head) return -EIO;
    const int take = std::min(words, length);
    if (buf.size() < static_cast<std::size_t>(take)) return -EINVAL;
    std::copy(rec.begin(), rec.begin() + take, buf.begin());
    status = words < length ? rec_short : rec_ok;
    last = first;
  }
  if (status == rec_ok || status == rec_short) {
    // After rec_eof the position stays, so the next read in sequence tries the same record again.
    fcb(3) = last;
    length_read = length;
  } else if (status == rec_eof) {
    length_read = 0;
  }
  return status;
}

int fmpclose(RecordUnits& units, Fcb& fcb) {
  const auto it = units.files_.find(fcb(1));
  if (it == units.files_.end()) return 0;
  // Flags left by earlier reads are cleared so that fail() tells of the close alone.
  it->second->clear();
  it->second->close();
  const bool ok = !it->second->fail();
  units.files_.erase(it);
  return ok ? 0 : -EIO;
}

// The marker's two bytes stay in the block. Reaching the longest length without a marker also
// gives rec_ok, and an end of input with nothing read is not counted.
int ByteBlocks::to_marker() {
  block_.clear();
  while (block_.size() < framing_.longest) {
    const int c = is_.get();
    if (c == std::char_traits<char>::eof()) {
      if (block_.empty()) return rec_eof;
      ++count_;
      return rec_short;
    }
    block_.push_back(static_cast<unsigned char>(c));
    const std::size_t n = block_.size();
    if (n < 2) continue;
    for (const auto& m : framing_.markers)
      if (block_[n - 2] == m[0] && block_[n - 1] == m[1]) {
        ++count_;
        return rec_ok;
      }
  }
  ++count_;
  return rec_ok;
}

int ByteBlocks::bytes(std::size_t n) {
  block_.clear();
  if (n == 0) {
    ++count_;
    return rec_ok;
  }
  // In pieces: the block grows only by what the file holds.
  constexpr std::size_t piece = 65536;
  // For 100000 bytes the pieces are 65536 and 34464; a stream that ends early leaves the block cut
  // to what was read.
  while (block_.size() < n) {
    const std::size_t had = block_.size();
    const std::size_t want = std::min(piece, n - had);
    block_.resize(had + want);
    is_.read(reinterpret_cast<char*>(block_.data() + had), static_cast<std::streamsize>(want));
    const auto got = static_cast<std::size_t>(is_.gcount());
    if (got < want) {
      block_.resize(had + got);
      if (block_.empty()) return rec_eof;
      ++count_;
      return rec_short;
    }
  }
  ++count_;
  return rec_ok;
}

int ByteBlocks::copy(std::size_t pos, std::size_t n, void* to) const {
  // Subtracting after the first test avoids the wraparound that pos + n could have. In a block of
  // 10 bytes, 4 bytes from 8 are refused because only 2 remain.
  if (pos > block_.size() || n > block_.size() - pos) return rec_outside;
  if (n > 0) std::memcpy(to, block_.data() + pos, n);
  return rec_ok;
}

int ByteBlocks::value(std::size_t pos, std::int32_t& v, bool swap) const {
  // Reading into a local leaves v untouched on failure, and the byte copy lets pos be unaligned.
  std::int32_t w = 0;
  if (copy(pos, 4, &w) != rec_ok) return rec_outside;
  if (swap) byte_swap(&w, 4);
  v = w;
  return rec_ok;
}

int ByteBlocks::value(std::size_t pos, double& v, bool swap) const {
  double w = 0.0;
  if (copy(pos, 8, &w) != rec_ok) return rec_outside;
  if (swap) byte_swap(&w, 8);
  v = w;
  return rec_ok;
}

}  // namespace klib
