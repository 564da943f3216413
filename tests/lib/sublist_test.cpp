// Input-list heads and sub-files opened through their expanded copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "lib/exec.hpp"
#include "lib/sublist.hpp"
#include "tests/support/capture.hpp"

namespace {

namespace fs = std::filesystem;

// The default form also takes gz without its dot, so a.qobgz and the two letters gz alone count as
// compressed; GzEnding::dotted refuses both. Trailing blanks are dropped before the ending is
// judged, so "a.gz b" is not compressed, and a small .z does not match.
TEST(Sublist, CompressedNamesAndFirstWord) {
  struct Case {
    const char* name;
    bool compressed;  // ".Z" or "gz"
    bool dotted;      // ".Z" or ".gz"
  };
  const Case cases[] = {{"a.qob.Z", true, true},     {"a.qob.gz", true, true},   {"a.qobgz", true, false},
                        {"a.qob.Z   ", true, true},  {"a b.gz  ", true, true},   {"a.gz b", false, false},
                        {"a.qob.z", false, false},   {"a.qob", false, false},    {"Z", false, false},
                        {"gz", true, false},         {".gz", true, true},        {"", false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(klib::is_compressed(c.name), c.compressed) << c.name;
    EXPECT_EQ(klib::is_compressed(c.name, klib::GzEnding::dotted), c.dotted) << c.name;
  }
  // The name runs to the first blank after the leading ones, so the semicolon stays in it and the
  // numbers behind are left out.
  EXPECT_EQ(klib::subfile_name("  a;b.qob.Z  1.0 2.0"), "a;b.qob.Z");
  EXPECT_EQ(klib::subfile_name("   "), "");
}

TEST(Sublist, InputListHead) {
  std::istringstream is("3   sites\nAAAA_GPS  first\nBBBB\nCCCC_GPS_LONG\n  2 sub-files\nx.qob\n");
  klib::RecordReader rr(is, "l.lst");
  // A list that just fills the table of 3 is accepted; the text 4 in the cases below is refused on
  // the count alone, before a name is looked for. Names come back eight columns wide: BBBB is
  // padded and CCCC_GPS_LONG is cut.
  const auto head = klib::read_input_list_head(rr, 3, "of sites");
  EXPECT_EQ(head.sites, (std::vector<std::string>{"AAAA_GPS", "BBBB    ", "CCCC_GPS"}));
  EXPECT_EQ(head.nsub, 2);

  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {"x\n", " error reading l.lst at line 1: cannot read the number of sites"},
      {"2\nAAAA_GPS\n", " error reading l.lst at line 2: the list ends after 1 of its 2 site names"},
      {"1\nAAAA_GPS\n", " error reading l.lst at line 2: end of file before the number of sub-files"},
      {"4\n", " table of sites is full: it holds at most 3 site names"},
      // A comment word before a name, and a name left out.
      {"2\n#x AAAA_GPS\nBBBB\n", " error reading l.lst at line 2: the site name of columns 1-8 holds a blank in column 3"},
      {"2\nAAAA_GPS\n\n", " error reading l.lst at line 3: a site line of the input list holds no name in columns 1-8"},
  };
  for (const Bad& b : bad) {
    std::istringstream s(b.text);
    klib::RecordReader r(s, "l.lst");
    const std::string msg = testsupport::stop_message([&] { klib::read_input_list_head(r, 3, "of sites"); });
    // Only the start of the message is compared; on a failure msg shows the whole.
    EXPECT_EQ(msg.substr(0, std::string(b.message).size()), b.message) << msg;
  }
}

// A compressed sub-file is read through a uniquely named copy that close(),
// the next open() and the destructor remove.
TEST(Sublist, ExpandedCopyIsRemoved) {
  // The process id keeps simultaneous runs apart. The file names and the prefix of the copies are
  // relative, so the test works inside this directory.
  const fs::path dir = fs::temp_directory_path() / ("sublist_test_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  { std::ofstream("s.qob") << "year: 2001.0\n"; }
  // With -k gzip keeps s.qob beside s.qob.gz; the plain file is opened further down.
  ASSERT_EQ(klib::run_command({"gzip", "-k", "s.qob"}), 0);
  auto temps = [] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(".")) n += e.path().filename().string().starts_with("temp.subfil.");
    return n;
  };
  {
    klib::SubfileInput sub("temp.subfil");
    ASSERT_TRUE(sub.open("s.qob.gz"));
    EXPECT_TRUE(sub.expanded());
    std::string line;
    std::getline(sub.stream(), line);
    EXPECT_EQ(line, "year: 2001.0");
    EXPECT_EQ(temps(), 1);
    sub.close();
    EXPECT_EQ(temps(), 0);
    ASSERT_TRUE(sub.open("s.qob.gz"));
    ASSERT_TRUE(sub.open("s.qob"));  // the copy of the last one goes
    EXPECT_FALSE(sub.expanded());
    EXPECT_EQ(temps(), 0);
    ASSERT_TRUE(sub.open("s.qob.gz"));
    EXPECT_EQ(temps(), 1);
    EXPECT_FALSE(sub.open("missing.qob.gz"));
    EXPECT_EQ(sub.fault(), "No such file or directory");
    EXPECT_FALSE(sub.open("missing.qob"));
    // The copy of the last good open is gone although both opens after it failed.
    EXPECT_EQ(temps(), 0);
    // Why an open failed.
    fs::create_directory("d.qob");
    { std::ofstream("plain.gz") << "not compressed\n"; }
    EXPECT_FALSE(sub.open("d.qob"));
    EXPECT_EQ(sub.fault(), "is a directory");
    EXPECT_FALSE(sub.open("/dev/null"));
    EXPECT_EQ(sub.fault(), "is not a regular file");
    EXPECT_FALSE(sub.open("plain.gz"));
    EXPECT_EQ(sub.fault(), "cannot be expanded");
    EXPECT_EQ(temps(), 0);
    // This copy still exists when the block ends, so the count after it tests the destructor.
    ASSERT_TRUE(sub.open("s.qob.gz"));
  }
  EXPECT_EQ(temps(), 0);
  // The directory is left before it is removed, so the process does not keep a working directory
  // that is gone.
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
