#pragma once
// Counting what a run writes on an output.
//
// A run that must tell whether it wrote anything cannot ask its stream where
// it stands: on a pipe or a terminal (out_file: /dev/stdout piped on) the
// position is unknown and tellp() gives -1, so that every record written
// would look like none. CountingOutput is a stream of its own that passes
// each character on to another stream at once, in order with what that
// stream writes directly, and counts them: a regular file, a device and a
// pipe give the same count.
#include <ostream>
#include <streambuf>

namespace klib {

class CountingOutput : public std::ostream {
 public:
  // Writes through to `target` (its buffer as it is when written to: the
  // target may be opened later). A write the target's buffer refuses sets
  // badbit on both streams.
  explicit CountingOutput(std::ostream& target);
  CountingOutput(const CountingOutput&) = delete;
  CountingOutput& operator=(const CountingOutput&) = delete;

  // The characters passed on so far.
  long long written() const { return buf_.count(); }
  // The stream written through to (its name, output_name, is this stream's).
  const std::ostream& target() const { return buf_.target(); }

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(std::ostream& target) : target_(target) {}
    long long count() const { return count_; }
    const std::ostream& target() const { return target_; }

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

   private:
    std::ostream& target_;
    long long count_ = 0;
  };
  Buffer buf_;
};

}  // namespace klib
