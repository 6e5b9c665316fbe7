// Replacing a file through a temporary one: links are followed to the file they name, the new
// file keeps the old one's permissions, and a failed write or rename leaves the old file and no
// temporary file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/FileReplace.h"

using common::FileToReplace;
using common::ReplaceFileThrough;

namespace {

class FileReplace : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zephor-replace-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  static void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  // Replaces `name` with `text` as the shape and 3D library saves do.
  int Save(const std::string& name, const std::string& text) {
    return ReplaceFileThrough(Path(name), ".tmp~",
                              [&](const std::string& temporary) { Write(temporary, text); });
  }
  // The names in the folder and its sub-folders, sorted.
  std::string Entries() const {
    std::string out;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_))
      names.push_back(e.path().lexically_relative(dir_).string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) out += n + " ";
    return out;
  }

  std::string dir_;
};

}  // namespace

TEST_F(FileReplace, LinksAreFollowedToTheFileTheyName) {
  std::filesystem::create_directory(Path("real"));
  Write(Path("real/file"), "old");
  std::filesystem::create_symlink("real/file", Path("relative"));      // relative to its folder
  std::filesystem::create_symlink(Path("relative"), Path("chained"));  // a link to a link
  std::filesystem::create_symlink("real/later", Path("dangling"));     // names a file not made yet
  std::filesystem::create_symlink("loop2", Path("loop1"));
  std::filesystem::create_symlink("loop1", Path("loop2"));
  std::filesystem::create_symlink(Path("real"), Path("folder"));
  const struct {
    const char* name;
    const char* replaced;
  } cases[] = {
      {"relative", "real/file"}, {"chained", "real/file"}, {"dangling", "real/later"},
      {"loop1", "loop1"},        {"plain", "plain"},       {"folder/file", "folder/file"},
  };
  for (const auto& c : cases) EXPECT_EQ(FileToReplace(Path(c.name)), Path(c.replaced)) << c.name;
  EXPECT_EQ(FileToReplace("plain"), "plain");
  std::filesystem::remove(Path("loop1"));
  std::filesystem::remove(Path("loop2"));

  for (const char* name : {"relative", "chained", "dangling", "folder/file"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Save(name, name), 0);
    EXPECT_EQ(Read(Path(name)), name);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path("relative")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("chained")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("dangling")));
  EXPECT_EQ(Read(Path("real/later")), "dangling");
  EXPECT_EQ(Entries(), "chained dangling folder real real/file real/later relative ");
}

TEST_F(FileReplace, TheNewFileTakesTheOldOnesPermissions) {
  Write(Path("kept"), "old");
  ::chmod(Path("kept").c_str(), 0640);
  std::filesystem::create_symlink("kept", Path("link"));
  ASSERT_EQ(Save("link", "new"), 0);
  EXPECT_EQ(Mode(Path("kept")), 0640u);
  EXPECT_EQ(Read(Path("kept")), "new");

  ASSERT_EQ(Save("fresh", "new"), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(Mode(Path("fresh")), 0666u & ~mask) << "a new file keeps the mode it was made with";
}

TEST_F(FileReplace, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  Write(Path("kept"), "old");
  EXPECT_THROW(ReplaceFileThrough(Path("kept"), ".tmp~",
                                  [&](const std::string& temporary) {
                                    Write(temporary, "half");
                                    throw std::runtime_error("disk full");
                                  }),
               std::runtime_error);
  // A folder where the file should be: the rename fails with its error.
  std::filesystem::create_directory(Path("folder"));
  Write(Path("folder/inside"), "x");
  EXPECT_NE(Save("folder", "new"), 0);
  EXPECT_EQ(Read(Path("kept")), "old");
  EXPECT_EQ(Entries(), "folder folder/inside kept ");
}

// A file its owner made read-only is kept, also through a link and also for the superuser, whom
// the system would let write it: the file has no write permission for anyone.
TEST_F(FileReplace, AReadOnlyFileIsNotReplaced) {
  Write(Path("protected"), "old");
  ::chmod(Path("protected").c_str(), 0444);
  std::filesystem::create_symlink("protected", Path("link"));
  Write(Path("open"), "old");
  std::filesystem::create_directory(Path("folder"));
  const struct {
    const char* name;
    bool readOnly;
  } cases[] = {{"protected", true}, {"link", true}, {"open", false}, {"folder", false}, {"missing", false}};
  for (const auto& c : cases) EXPECT_EQ(common::IsReadOnlyFile(Path(c.name)), c.readOnly) << c.name;

  for (const char* name : {"protected", "link"}) {
    SCOPED_TRACE(name);
    bool called = false;
    EXPECT_EQ(ReplaceFileThrough(Path(name), ".tmp~", [&](const std::string&) { called = true; }), EACCES);
    EXPECT_FALSE(called) << "nothing is written for a file that is kept";
    EXPECT_EQ(Read(Path("protected")), "old");
  }
  EXPECT_EQ(Mode(Path("protected")), 0444u);
  EXPECT_EQ(Entries(), "folder link open protected ");
  ASSERT_EQ(Save("open", "new"), 0);
  EXPECT_EQ(Read(Path("open")), "new");
}

// The temporary file lies in the target's folder whatever the length of the target's name, up to
// the longest name the folder allows; a name that leaves no room for the suffix is shortened
// between characters, and two such names get two temporary names.
TEST_F(FileReplace, TheTemporaryNameFitsBesideNamesOfAnyLength) {
  const size_t limit = static_cast<size_t>(::pathconf(dir_.c_str(), _PC_NAME_MAX));
  ASSERT_GE(limit, 64u);
  const std::string accent = "\xC3\xA9";  // two bytes
  struct Case {
    std::string name;
    bool keepsSuffix;  // the temporary name is the name and the suffix
  };
  std::vector<Case> cases = {{"short.xml", true},
                             {std::string(limit - 5, 'a'), true},
                             {std::string(limit - 4, 'b'), false},
                             {std::string(limit, 'c'), false},
                             {std::string(limit - 1, 'd'), false}};
  // Multi-byte characters across every cut the shortening could make.
  std::string wide;
  while (wide.size() + accent.size() <= limit - 4) wide += accent;
  cases.push_back({wide + ".xml", false});
  cases.push_back({"x" + wide.substr(0, wide.size() - 2) + ".xml", false});
  std::vector<std::string> temporaries;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    std::string temporary;
    ASSERT_EQ(ReplaceFileThrough(Path(c.name), ".tmp~",
                                 [&](const std::string& t) {
                                   temporary = t;
                                   Write(t, "new");
                                 }),
              0);
    EXPECT_EQ(Read(Path(c.name)), "new");
    const std::filesystem::path made(temporary);
    EXPECT_EQ(made.parent_path(), std::filesystem::path(dir_));
    const std::string leaf = made.filename().string();
    EXPECT_LE(leaf.size(), limit);
    EXPECT_EQ(leaf.size() >= 5 ? leaf.substr(leaf.size() - 5) : leaf, ".tmp~");
    if (c.keepsSuffix) {
      EXPECT_EQ(leaf, c.name + ".tmp~");
    }
    // Whole UTF-8 characters only: no lead byte without its continuation byte.
    for (size_t k = 0; k < leaf.size(); ++k)
      if ((static_cast<unsigned char>(leaf[k]) & 0xE0) == 0xC0) {
        EXPECT_TRUE(k + 1 < leaf.size() && (static_cast<unsigned char>(leaf[k + 1]) & 0xC0) == 0x80) << k;
      }
    EXPECT_EQ(std::count(temporaries.begin(), temporaries.end(), leaf), 0) << leaf;
    temporaries.push_back(leaf);
  }
  // Two long names alike but for their ends.
  const std::string stem(limit - 6, 'e');
  EXPECT_NE(common::TemporaryNameBeside(Path(stem + ".a.xml"), ".tmp~"),
            common::TemporaryNameBeside(Path(stem + ".b.xml"), ".tmp~"));
}
