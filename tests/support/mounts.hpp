#pragma once
// File systems of their own for the tests of a run's outputs: a small tmpfs
// that fills up, and an exFAT volume (as on a USB stick: no exchange of two
// names, no hard links). Each is mounted only where the tests may (as root,
// with the tools at hand) and unmounted when the object goes; a test skips
// with why_not() where it is not mounted.
#include <cstddef>
#include <filesystem>
#include <string>

namespace testsupport {

class SmallFileSystem {
 public:
  // A tmpfs of `bytes` bytes on `dir` (made when missing), of `inodes`
  // inodes where given (its root folder takes one).
  SmallFileSystem(const std::filesystem::path& dir, std::size_t bytes, std::size_t inodes = 0);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  std::string why_not() const { return "no file system of its own can be mounted here (a test run as root can)"; }

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
};

class ExfatFileSystem {
 public:
  // An exFAT volume of `bytes` bytes on `dir` (made when missing), its image
  // beside the folder; mounted through FUSE on a loop device.
  explicit ExfatFileSystem(const std::filesystem::path& dir, std::size_t bytes = 32u << 20);
  ~ExfatFileSystem();
  ExfatFileSystem(const ExfatFileSystem&) = delete;
  ExfatFileSystem& operator=(const ExfatFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path dir_, image_;
  std::string loop_;
  bool mounted_ = false;
  std::string why_not_;
};

}  // namespace testsupport
