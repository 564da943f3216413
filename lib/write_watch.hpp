#pragma once
// Writes that fail, with the system's reason.
//
// A stream found bad after its writes no longer knows why: by then other
// calls may have set errno anew. WriteWatch sits between a stream and its own
// buffer and keeps the reason of the first write that failed. The outputs of
// a run's file set (lib/run_files.hpp) are watched so, and so is standard
// output for the whole run (run_main, lib/stop.hpp).
#include <cerrno>
#include <ios>
#include <streambuf>

namespace klib {

// Passes every write of a stream on to the stream's own buffer, and keeps
// the system's reason (errno) of the first write that failed. It holds
// nothing of its own, so that what the stream wrote is in the stream's
// buffer, wherever the stream is flushed or closed from.
class WriteWatch : public std::streambuf {
 public:
  explicit WriteWatch(std::streambuf* to) : to_(to) {}
  int error() const { return error_; }

 protected:
  // errno is cleared for each write, and given back as it was when the
  // write goes through: the writer may be about to report an earlier error.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return sync() == 0 ? traits_type::not_eof(c) : c;
    const int saved = errno;
    errno = 0;
    const int_type r = to_->sputc(traits_type::to_char_type(c));
    done(!traits_type::eq_int_type(r, traits_type::eof()), saved);
    return r;
  }
  std::streamsize xsputn(const char* text, std::streamsize n) override {
    const int saved = errno;
    errno = 0;
    const std::streamsize r = to_->sputn(text, n);
    done(r == n, saved);
    return r;
  }
  int sync() override {
    const int saved = errno;
    errno = 0;
    const int r = to_->pubsync();
    done(r == 0, saved);
    return r;
  }
  pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override {
    return to_->pubseekoff(off, dir, which);
  }
  pos_type seekpos(pos_type pos, std::ios::openmode which) override { return to_->pubseekpos(pos, which); }

 private:
  void done(bool ok, int saved) {
    if (ok) {
      errno = saved;
    } else if (error_ == 0) {
      error_ = errno != 0 ? errno : EIO;
    }
  }
  std::streambuf* to_;
  int error_ = 0;
};

}  // namespace klib
