#include "lib/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/stop.hpp"

namespace {

namespace fs = std::filesystem;

struct InScratch : ::testing::Test {
  fs::path old = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("kord_files_" + std::to_string(::getpid()));
  void SetUp() override {
    fs::create_directories(dir);
    fs::current_path(dir);
  }
  void TearDown() override {
    fs::current_path(old);
    fs::remove_all(dir);
  }
};

TEST_F(InScratch, TempFilesAreUniqueAndRemovedOnEveryPath) {
  std::string kept;
  {
    klib::TempFile a("temp.compressubfil");
    klib::TempFile b("temp.compressubfil");
    EXPECT_NE(a.name(), b.name());
    EXPECT_EQ(a.name().rfind("temp.compressubfil.", 0), 0u);
    EXPECT_TRUE(fs::exists(a.name()));
    kept = a.name();
  }
  EXPECT_FALSE(fs::exists(kept));
  try {
    klib::TempFile t("tmp.zzz");
    kept = t.name();
    throw 1;
  } catch (int) {
  }
  EXPECT_FALSE(fs::exists(kept));
  // A file of the plain stem name (an input of the user) is never touched.
  std::ofstream("temp.compressubfil") << "input\n";
  { klib::TempFile t("temp.compressubfil"); }
  EXPECT_TRUE(fs::exists("temp.compressubfil"));
}

TEST_F(InScratch, SameFileComparesDeviceAndInode) {
  std::ofstream("a.net") << "x\n";
  std::ofstream("b.net") << "x\n";
  fs::create_symlink("a.net", "link.net");
  EXPECT_TRUE(klib::same_file("a.net", "./a.net"));
  EXPECT_TRUE(klib::same_file("a.net", "link.net"));
  EXPECT_TRUE(klib::same_file("a.net", (dir / "a.net").string()));
  EXPECT_FALSE(klib::same_file("a.net", "b.net"));
  EXPECT_FALSE(klib::same_file("a.net", "missing.net"));
}

TEST_F(InScratch, AnOutputThatIsTheInputStopsTheRun) {
  std::ofstream("a.net") << "x\n";
  std::ofstream("b.net") << "x\n";
  std::string message;
  try {
    klib::refuse_overwrite("prog", "a.net", "./a.net");
  } catch (const klib::Stop& s) {
    message = s.message;
  }
  EXPECT_EQ(message, " prog: the output would overwrite the input a.net");
  EXPECT_NO_THROW(klib::refuse_overwrite("prog", "a.net", "b.net"));
  EXPECT_NO_THROW(klib::refuse_overwrite("prog", "a.net", "new.net"));  // not there yet
}

TEST_F(InScratch, InputFilesSayWhyTheyCannotBeRead) {
  std::ofstream("list.lst") << "1\n";
  fs::create_directory("lists");
  ASSERT_EQ(0, ::mkfifo("pipe.lst", 0600));
  struct Case {
    std::string path, fault;
  } cases[] = {
      {"list.lst", ""},
      {"pipe.lst", ""},  // a pipe is read like a file
      {"lists", "is a directory"},
      {"/dev/null", "is not a regular file"},
      {"missing.lst", "No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(klib::input_file_fault(c.path), c.fault) << c.path;

  std::ifstream is;
  EXPECT_EQ(klib::open_input(is, "list.lst"), "");
  EXPECT_TRUE(is.is_open());
  int n = 0;
  EXPECT_TRUE(is >> n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(klib::open_input(is, "lists"), "is a directory");
  EXPECT_FALSE(is.is_open());
  EXPECT_EQ(klib::open_input(is, "missing.lst"), "No such file or directory");
  EXPECT_FALSE(is.is_open());
}

// An open failure names the file and why, after the program's own words.
TEST_F(InScratch, OpenFailureNamesTheFileAndWhy) {
  EXPECT_EQ(klib::open_failure_text(" open file error", "a.lst", "is a directory"),
            " open file error: a.lst: is a directory");
  EXPECT_EQ(klib::open_failure_text(" can not open the file : ", "a.lst", "No such file or directory"),
            " can not open the file : a.lst: No such file or directory");
  EXPECT_EQ(klib::open_failure_text("", "a.lst", "is a directory"), " cannot open a.lst: is a directory");

  fs::create_directory("lists");
  std::ifstream is;
  try {
    klib::require_input(is, "lists", " open file error");
    FAIL() << "a directory was opened as an input";
  } catch (const klib::Stop& s) {
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.message, " open file error: lists: is a directory");
  }
  std::ofstream("list.lst") << "1\n";
  EXPECT_NO_THROW(klib::require_input(is, "list.lst"));
  EXPECT_TRUE(is.is_open());
}

}  // namespace
