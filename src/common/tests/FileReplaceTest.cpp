// Replacing a file through a temporary one: links are followed to the file they name, the new
// file keeps the old one's permissions and owner, a read-only file is kept, every failure comes
// back with the error of the step that failed, and a failed save leaves the old file and no
// temporary file behind.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/FileReplace.h"
#include "common/InputFile.h"

using common::FileToReplace;
using common::ReplaceFile;
using common::TReplaceResult;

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
  // Replaces `name` with `text` as the text saves do.
  TReplaceResult Save(const std::string& name, const std::string& text) {
    return ReplaceFile(Path(name), [&](int fd) { return common::WriteAll(fd, text.data(), text.size()); });
  }
  // The name the open file `fd` has in its folder.
  static std::string NameOf(int fd) {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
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
    ASSERT_TRUE(Save(name, name).Replaced);
    EXPECT_EQ(Read(Path(name)), name);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(Path("relative")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("chained")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("dangling")));
  EXPECT_EQ(Read(Path("real/later")), "dangling");
  EXPECT_EQ(Entries(), "chained dangling folder real real/file real/later relative ");
}

TEST_F(FileReplace, TheNewFileTakesTheOldOnesPermissionsAndOwner) {
  Write(Path("kept"), "old");
  ::chmod(Path("kept").c_str(), 0640);
  std::filesystem::create_symlink("kept", Path("link"));
  ASSERT_TRUE(Save("link", "new").Replaced);
  EXPECT_EQ(Mode(Path("kept")), 0640u);
  EXPECT_EQ(Read(Path("kept")), "new");

  ASSERT_TRUE(Save("fresh", "new").Replaced);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(Mode(Path("fresh")), 0666u & ~mask) << "a new file keeps the mode it was made with";

  // The superuser's save of another user's file leaves it that user's (only the superuser may
  // give a file to another user, so only its saves can show it).
  if (::geteuid() == 0) {
    Write(Path("theirs"), "old");
    ASSERT_EQ(::chown(Path("theirs").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(Save("theirs", "new").Replaced);
    struct stat st {};
    ASSERT_EQ(::stat(Path("theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(Read(Path("theirs")), "new");
  }
}

// Each step that fails ends the save with its own error, the writer's among them, and leaves the
// old file as it was and no temporary file: a writer that raises, one whose write fails, one that
// fails without an error of the system, a folder in the way, a missing folder, a name through a
// file, a name longer than the folder allows. Only the writer's own failures come after it was
// called.
TEST_F(FileReplace, AFailedSaveTellsItsErrorAndLeavesTheOldFileAndNoTemporaryFile) {
  Write(Path("kept"), "old");
  std::string temporary;
  EXPECT_THROW(ReplaceFile(Path("kept"),
                           [&](int fd) -> int {
                             temporary = NameOf(fd);
                             throw std::runtime_error("the data could not be made");
                           }),
               std::runtime_error);
  EXPECT_EQ(std::filesystem::path(temporary).parent_path(), std::filesystem::canonical(dir_)) << temporary;
  std::filesystem::create_directory(Path("folder"));
  Write(Path("folder/inside"), "x");
  std::filesystem::create_symlink("loop", Path("loop"));  // a link that names itself
  const size_t limit = static_cast<size_t>(::pathconf(dir_.c_str(), _PC_NAME_MAX));
  auto full = [](int fd) {
    common::WriteAll(fd, "ha", 2);
    return ENOSPC;
  };
  auto unmade = [](int) { return common::kWriteFailed; };
  auto fine = [](int fd) { return common::WriteAll(fd, "new", 3); };
  const struct {
    std::string name;
    common::TFileWriter write;
    int error;
    bool written;  // the writer was called
  } cases[] = {
      {"kept", full, ENOSPC, true},        {"kept", unmade, 0, true},
      {"folder", fine, EISDIR, false},     {"missing/file", fine, ENOENT, false},
      {"kept/file", fine, ENOTDIR, false}, {std::string(limit + 1, 'n'), fine, ENAMETOOLONG, false},
      {"loop", fine, ELOOP, false},        {"loop/file", fine, ELOOP, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    const TReplaceResult result = ReplaceFile(Path(c.name), c.write);
    EXPECT_FALSE(result.Replaced);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_EQ(result.Written, c.written);
    EXPECT_FALSE(result.ReadOnly);
  }
  EXPECT_EQ(Read(Path("kept")), "old");
  EXPECT_TRUE(std::filesystem::is_symlink(Path("loop")));
  std::filesystem::remove(Path("loop"));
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
    const TReplaceResult result = ReplaceFile(Path(name), [&](int) {
      called = true;
      return 0;
    });
    EXPECT_FALSE(result.Replaced);
    EXPECT_TRUE(result.ReadOnly);
    EXPECT_EQ(result.Error, EACCES);
    EXPECT_FALSE(called) << "nothing is written for a file that is kept";
    EXPECT_EQ(Read(Path("protected")), "old");
  }
  EXPECT_EQ(Mode(Path("protected")), 0444u);
  EXPECT_EQ(Entries(), "folder link open protected ");
  ASSERT_TRUE(Save("open", "new").Replaced);
  EXPECT_EQ(Read(Path("open")), "new");
}

// What is not a regular file keeps its node, also at the far end of a link: a device (made here,
// the same device as /dev/null), a named pipe, a socket and a folder are refused before anything
// is written, each told as what it is, and no temporary file is left.
TEST_F(FileReplace, ANodeThatIsNoRegularFileIsNeverReplaced) {
  const bool device = ::mknod(Path("device").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  if (!device) GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0666), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Path("socket");
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listener);
  std::filesystem::create_directory(Path("folder"));
  for (const char* name : {"device", "pipe", "socket"})
    std::filesystem::create_symlink(name, Path(std::string("l-") + name + ".xml"));
  using common::TOpenRefusal;
  const struct {
    const char* name;
    TOpenRefusal kind;
    int error;
    unsigned type;  // of the node, which stays
    const char* sentence;
  } cases[] = {
      {"device", TOpenRefusal::Device, EINVAL, S_IFCHR, "It is a device, not a file."},
      {"l-device.xml", TOpenRefusal::Device, EINVAL, S_IFCHR, "It is a device, not a file."},
      {"pipe", TOpenRefusal::Pipe, EINVAL, S_IFIFO, "It is a named pipe, not a file."},
      {"l-pipe.xml", TOpenRefusal::Pipe, EINVAL, S_IFIFO, "It is a named pipe, not a file."},
      {"l-socket.xml", TOpenRefusal::Socket, EINVAL, S_IFSOCK, "It is a socket, not a file."},
      {"folder", TOpenRefusal::Folder, EISDIR, S_IFDIR, "It is a folder, not a file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(common::RefusalOfFile(Path(c.name)), c.kind);
    bool called = false;
    const TReplaceResult result = ReplaceFile(Path(c.name), [&](int fd) {
      called = true;
      return common::WriteAll(fd, "new", 3);
    });
    EXPECT_FALSE(result.Replaced);
    EXPECT_EQ(result.NotAFile, c.kind);
    EXPECT_EQ(result.Error, c.error);
    EXPECT_FALSE(result.ReadOnly);
    EXPECT_FALSE(called) << "nothing is written for a node that is kept";
    EXPECT_EQ(common::RefusalSentence(result.NotAFile), c.sentence);
    struct stat st {};
    ASSERT_EQ(::stat(Path(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "the node was replaced";
  }
  EXPECT_EQ(common::RefusalOfFile(Path("missing")), TOpenRefusal::None);
  EXPECT_EQ(Entries(), "device folder l-device.xml l-pipe.xml l-socket.xml pipe socket ");
}

// The temporary file lies in the target's folder whatever the length of the target's name, up to
// the longest name the folder allows, and its own name fits there: two saves of one name at once
// get two temporary files.
TEST_F(FileReplace, TheTemporaryNameFitsBesideNamesOfAnyLength) {
  const size_t limit = static_cast<size_t>(::pathconf(dir_.c_str(), _PC_NAME_MAX));
  ASSERT_GE(limit, 64u);
  std::string wide;
  while (wide.size() + 2 <= limit - 4) wide += "\xC3\xA9";  // two bytes a character
  const std::string names[] = {"short.xml", std::string(limit - 5, 'a'), std::string(limit, 'c'),
                               wide + ".xml"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    std::string temporary, inner;
    // A save of the same name while this one writes.
    ASSERT_TRUE(ReplaceFile(Path(name), [&](int fd) {
                  temporary = NameOf(fd);
                  EXPECT_TRUE(ReplaceFile(Path(name), [&](int innerFd) {
                                inner = NameOf(innerFd);
                                return common::WriteAll(innerFd, "first", 5);
                              }).Replaced);
                  return common::WriteAll(fd, "new", 3);
                }).Replaced);
    EXPECT_EQ(Read(Path(name)), "new");
    const std::filesystem::path made(temporary);
    EXPECT_EQ(made.parent_path(), std::filesystem::canonical(dir_));
    EXPECT_LE(made.filename().string().size(), limit);
    EXPECT_NE(temporary, inner);
    EXPECT_EQ(Entries(), name + " ");
    std::filesystem::remove(Path(name));
  }
}

// A capture takes every save of its thread, byte for byte as the writer left the file (also one
// that writes past its end and comes back), and touches no file: a save into a folder that is not
// there, over a file or over a folder, succeeds and leaves the disk as it was. A file it passes
// over is never written; a writer's failure fails the save as on disk; captures nest, and another
// thread's saves go to the disk.
TEST_F(FileReplace, ACaptureTakesTheBytesOfEverySaveAndTouchesNoFile) {
  Write(Path("kept.txt"), "old");
  std::filesystem::create_directory(Path("folder"));
  const std::string before = Entries();
  std::vector<std::pair<std::string, std::string>> taken;
  common::TWriteCapture capture(
      [](const std::string& name) { return name.find("skipped") == std::string::npos; },
      [&](const std::string& name, std::string_view bytes) { taken.emplace_back(name, std::string(bytes)); });
  EXPECT_TRUE(common::WritesCaptured());
  EXPECT_TRUE(common::CapturePassesOver(Path("skipped.png")));
  EXPECT_FALSE(common::CapturePassesOver(Path("kept.txt")));
  const struct {
    std::string name;
    std::string text;
  } saves[] = {{"none/new.txt", "abc"}, {"kept.txt", "new"}, {"folder", ""}, {"empty.txt", ""}};
  for (const auto& save : saves) {
    SCOPED_TRACE(save.name);
    const TReplaceResult r = Save(save.name, save.text);
    EXPECT_TRUE(r.Replaced);
    EXPECT_EQ(r.Error, 0);
  }
  // A writer that moves about in its file: what the file holds at the end is what counts.
  EXPECT_TRUE(ReplaceFile(Path("moved.bin"), [](int fd) {
                return ::pwrite(fd, "XY", 2, 100000) == 2 && ::pwrite(fd, "ab", 2, 0) == 2 ? 0 : errno;
              }).Replaced);
  bool called = false;
  EXPECT_TRUE(ReplaceFile(Path("skipped.png"), [&](int) {
                called = true;
                return 0;
              }).Replaced);
  EXPECT_FALSE(called) << "a file the capture passes over was written";
  const TReplaceResult failed = ReplaceFile(Path("full.txt"), [](int) { return ENOSPC; });
  EXPECT_FALSE(failed.Replaced);
  EXPECT_EQ(failed.Error, ENOSPC);
  EXPECT_EQ(ReplaceFile(Path("unmade.txt"), [](int) { return common::kWriteFailed; }).Error, 0);
  // Another thread's saves are its own.
  std::thread([&] {
    EXPECT_FALSE(common::WritesCaptured());
    EXPECT_TRUE(Save("thread.txt", "t").Replaced);
  }).join();
  {
    std::vector<std::string> inner;
    common::TWriteCapture nested(nullptr,
                                 [&](const std::string& name, std::string_view) { inner.push_back(name); });
    EXPECT_TRUE(Save("inner.txt", "i").Replaced);
    EXPECT_EQ(inner, std::vector<std::string>{Path("inner.txt")});
  }
  EXPECT_TRUE(Save("after.txt", "a").Replaced);

  ASSERT_EQ(taken.size(), 6u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(taken[k].first, Path(saves[k].name));
    EXPECT_EQ(taken[k].second, saves[k].text);
  }
  std::string moved(100002, '\0');
  moved.replace(0, 2, "ab");
  moved.replace(100000, 2, "XY");
  EXPECT_EQ(taken[4].second, moved);
  EXPECT_EQ(taken[5].first, Path("after.txt"));
  EXPECT_EQ(Read(Path("kept.txt")), "old");
  EXPECT_EQ(Entries(), before + "thread.txt ") << "a captured save touched the disk";
}

// A save of a content already made: written whole where no capture lives, taken as it is where
// one does (the file passed over when the capture refuses it), the disk untouched.
TEST_F(FileReplace, ASaveOfMadeBytesIsWrittenWholeOrTakenAsTheyAre) {
  const std::string bytes = std::string(300000, 'z') + std::string("\0tail", 5);
  EXPECT_TRUE(common::ReplaceFileWithBytes(Path("plain.bin"), bytes).Replaced);
  EXPECT_EQ(Read(Path("plain.bin")), bytes);
  const std::string before = Entries();
  std::vector<std::pair<std::string, std::string>> taken;
  {
    common::TWriteCapture capture(
        [](const std::string& name) { return name.find("skipped") == std::string::npos; },
        [&](const std::string& name, std::string_view b) { taken.emplace_back(name, std::string(b)); });
    const TReplaceResult made = common::ReplaceFileWithBytes(Path("none/made.bin"), bytes);
    EXPECT_TRUE(made.Replaced);
    EXPECT_TRUE(made.Written);
    EXPECT_EQ(made.Error, 0);
    const TReplaceResult passed = common::ReplaceFileWithBytes(Path("skipped.bin"), "x");
    EXPECT_TRUE(passed.Replaced);
    EXPECT_FALSE(passed.Written);
    EXPECT_TRUE(common::ReplaceFileWithBytes(Path("plain.bin"), "").Replaced);
  }
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].first, Path("none/made.bin"));
  EXPECT_EQ(taken[0].second, bytes);
  EXPECT_EQ(taken[1].first, Path("plain.bin"));
  EXPECT_EQ(taken[1].second, "");
  EXPECT_EQ(Read(Path("plain.bin")), bytes);
  EXPECT_EQ(Entries(), before) << "a captured save touched the disk";
}
