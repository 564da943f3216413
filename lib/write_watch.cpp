#include "lib/write_watch.hpp"

#include <cstring>
#include <iostream>

#include "lib/stop.hpp"

namespace klib {

StandardOutput::StandardOutput() : own_(std::cout.rdbuf()), watch_(std::make_unique<WriteWatch>(own_)) {
  // rdbuf() clears the state: a progress line that failed before is no
  // write of the results.
  std::cout.rdbuf(watch_.get());
}

StandardOutput::~StandardOutput() { unwatch(); }

// std::cout writes through its own buffer again, its state kept.
void StandardOutput::unwatch() {
  if (!watch_) return;
  const std::ios::iostate state = std::cout.rdstate();
  std::cout.rdbuf(own_);
  std::cout.clear(state);
  watch_.reset();
}

void StandardOutput::close() {
  if (!watch_) return;
  std::cout.flush();
  const int first = watch_->error();
  const bool bad = !std::cout.good() || first != 0;
  unwatch();
  if (bad) stop(std::string(" error writing standard output: ") +
                (first != 0 ? std::strerror(first) : "the stream refused a write"));
}

}  // namespace klib
