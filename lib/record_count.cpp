#include "lib/record_count.hpp"

namespace klib {

CountingOutput::CountingOutput(std::ostream& target) : std::ostream(nullptr), buf_(target) { rdbuf(&buf_); }

// The buffer holds nothing itself: every character goes on to the target at
// once, so that what the target is written directly stays in order with it.
CountingOutput::Buffer::int_type CountingOutput::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  std::streambuf* to = target_.rdbuf();
  if (to == nullptr || traits_type::eq_int_type(to->sputc(traits_type::to_char_type(c)), traits_type::eof())) {
    target_.setstate(std::ios::badbit);
    return traits_type::eof();
  }
  ++count_;
  return c;
}

std::streamsize CountingOutput::Buffer::xsputn(const char* s, std::streamsize n) {
  std::streambuf* to = target_.rdbuf();
  const std::streamsize put = to == nullptr ? 0 : to->sputn(s, n);
  if (put < n) target_.setstate(std::ios::badbit);
  count_ += put;
  return put;
}

int CountingOutput::Buffer::sync() {
  std::streambuf* to = target_.rdbuf();
  if (to == nullptr || to->pubsync() == -1) {
    target_.setstate(std::ios::badbit);
    return -1;
  }
  return 0;
}

}  // namespace klib
