/*
 * Reads a binary solution file by record and turns its words into integers, doubles or names. The
 * constructor opens the file, finds its size and loads the header, whose words tell a caller which
 * records to ask for. Record reads pass through raw, which checks the range and returns the words
 * as stored; swapping is left to its callers, because the width depends on what the record holds.
 */
#include "lib/glf.hpp"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

#include "lib/stop.hpp"

namespace klib {

void byte_swap(void* buf, int n) {
  auto* b = static_cast<unsigned char*>(buf);
  for (int j = 0; j < n / 2; ++j) std::swap(b[j], b[n - 1 - j]);
}

void decode_code(int code, int& low, int& high) {
  // Restores a code that went negative as a signed 16-bit number: -1 becomes 65535, so high is 255
  // and low 255.
  if (code <= 0) code += 65536;
  high = code / 256;
  low = code - 256 * high;
}

GlfStreamPlace glf_solution_start(int first, int n) {
  // Squared as long long, since n * n passes the int range from n = 46341. For n = 10 the 100
  // values fill one record and 36 places, giving record first + 1, place 37.
  const long long n2 = static_cast<long long>(n) * n;
  return {first + static_cast<int>(n2 / 64), static_cast<int>(n2 - 64 * (n2 / 64)) + 1};
}

void swap_head(std::span<std::int32_t> words) {
  const int n = static_cast<int>(words.size());
  auto ints = [&](int from, int to) {
    for (int k = from; k <= std::min(to, n); ++k) byte_swap(&words[static_cast<std::size_t>(k - 1)], 4);
  };
  ints(2, 16);
  ints(34, 64);
  // Two words are swapped as one double; the k + 1 test keeps a pair from running past the end of
  // words.
  for (int k = 65; k + 1 <= std::min(122, n); k += 2) byte_swap(&words[static_cast<std::size_t>(k - 1)], 8);
  ints(123, 133);
  ints(147, 152);
}

GlobalFile::GlobalFile(RecordUnits& units, std::string name, bool swap)
    : units_(units), name_(std::move(name)), swap_(swap) {
  const int st = fmpopen(units_, fcb_, name_, "ro");
  if (st != rec_ok) stop(" cannot open the global file " + name_ + " (status " + std::to_string(st) + ")");
  // For anything but a regular file records_ stays -1 and raw skips its size check.
  struct stat sb {};
  if (::stat(name_.c_str(), &sb) == 0 && S_ISREG(sb.st_mode))
    records_ = static_cast<long long>(sb.st_size) / (4LL * glf_record_words);
  head_ = raw(1, 1);
  // Swapped in a copy: head_ stays as stored, so swap_head below turns word 2 just once. With the
  // wrong swap setting a count of 1 reads as 16777216 and fails the range test.
  std::int32_t nrec = head_[1];
  if (swap_) byte_swap(&nrec, 4);
  if (nrec < 1 || nrec > glf_max_header_records)
    stop(" global file " + name_ + ": header record count " + std::to_string(nrec) + " outside 1 to " +
         std::to_string(glf_max_header_records));
  if (nrec > 1) head_ = raw(1, nrec);
  if (swap_) swap_head(head_);
}

GlobalFile::~GlobalFile() { fmpclose(units_, fcb_); }

std::int32_t GlobalFile::word(int k) const {
  if (k < 1 || k > static_cast<int>(head_.size())) return 0;
  return head_[static_cast<std::size_t>(k - 1)];
}

double GlobalFile::epoch_jd() const {
  double jd = 0.0;
  // Index 66 is word 67, inside the 128 words that even a one-record header has.
  std::memcpy(&jd, head_.data() + 66, sizeof jd);
  return jd;
}

std::vector<std::int32_t> GlobalFile::raw(int first, int count) {
  if (count <= 0) return {};
  if (first < 1)
    stop(" global file " + name_ + ": record " + std::to_string(first) + " does not exist");
  // The counts come from the header: room only for records the file holds.
  if (records_ >= 0 && static_cast<long long>(first) - 1 + count > records_) {
    std::string which = count > 1 ? "s " : " ";
    which += std::to_string(first);
    if (count > 1) which += " to " + std::to_string(static_cast<long long>(first) - 1 + count);
    stop(" global file " + name_ + ": cannot read record" + which + " (end of file): the file holds " +
         std::to_string(records_) + " records");
  }
  std::vector<std::int32_t> buf(static_cast<std::size_t>(count) * glf_record_words);
  int got = 0;
  const int st = readd(units_, fcb_, buf, static_cast<int>(buf.size()), got, first);
  if (st != rec_ok) {
    const int last = first + count - 1;
    stop(" global file " + name_ + ": cannot read record" + (count > 1 ? "s " : " ") + std::to_string(first) +
         (count > 1 ? " to " + std::to_string(last) : std::string()) +
         (st == rec_eof ? " (end of file)" : st == rec_short ? " (short record)" : " (status " + std::to_string(st) + ")"));
  }
  return buf;
}

std::vector<std::int32_t> GlobalFile::codes(int first, int count) {
  auto w = raw(first, count);
  if (swap_)
    for (auto& x : w) byte_swap(&x, 4);
  return w;
}

std::vector<double> GlobalFile::doubles(int first, int count) {
  const auto w = raw(first, count);
  std::vector<double> d(w.size() / 2);
  if (!d.empty()) std::memcpy(d.data(), w.data(), d.size() * sizeof(double));
  if (swap_)
    for (auto& x : d) byte_swap(&x, 8);
  return d;
}

std::vector<std::string> GlobalFile::names(int first, int count) {
  // Characters have no byte order, so swap_ plays no part here.
  const auto w = raw(first, count);
  const auto* c = reinterpret_cast<const char*>(w.data());
  std::vector<std::string> out;
  out.reserve(w.size() / 2);
  for (std::size_t i = 0; i < w.size() / 2; ++i) out.emplace_back(c + 8 * i, 8);
  return out;
}

}  // namespace klib
