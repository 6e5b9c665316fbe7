// The one way files are opened for reading: a regular file opens, with the size it had then, and
// everything else is refused by its kind without being read, and without waiting: folders, named
// pipes (also with no writer, and behind a link), devices that never end, sockets; missing files
// and files the system refuses come back with the system's error.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/InputFile.h"
#include "common/tests/support/WaitedPipe.h"

using common::OpenInputFile;
using common::TInputFile;
using common::TOpenRefusal;

namespace {

class InputFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zephor-input-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
};

// The bytes the process has read through the system so far (its "rchar").
int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

}  // namespace

TEST_F(InputFile, EverythingButARegularFileIsRefusedByItsKindWithoutBeingRead) {
  std::ofstream(Path("plain")) << "text";
  std::filesystem::create_directory(Path("folder"));
  common::test::TWaitedPipe pipe(Path("pipe"));
  ASSERT_TRUE(pipe.Made());
  std::filesystem::create_symlink("pipe", Path("to-pipe"));
  std::filesystem::create_symlink("plain", Path("to-plain"));
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketName = Path("socket");
  ASSERT_LT(socketName.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socketName.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const struct {
    std::string name;
    TOpenRefusal refusal;
    int error;
  } cases[] = {
      {Path("plain"), TOpenRefusal::None, 0},          {Path("to-plain"), TOpenRefusal::None, 0},
      {Path("folder"), TOpenRefusal::Folder, EISDIR},  {Path("pipe"), TOpenRefusal::Pipe, 0},
      {Path("to-pipe"), TOpenRefusal::Pipe, 0},        {"/dev/zero", TOpenRefusal::Device, 0},
      {"/dev/null", TOpenRefusal::Device, 0},          {socketName, TOpenRefusal::Socket, 0},
      {Path("missing"), TOpenRefusal::System, ENOENT}, {Path("plain/below"), TOpenRefusal::System, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t read = BytesReadSoFar();
    const TInputFile file = OpenInputFile(c.name);
    EXPECT_EQ(file.IsOpen(), c.refusal == TOpenRefusal::None);
    EXPECT_EQ(file.Refusal(), c.refusal);
    EXPECT_EQ(file.Error(), c.error);
    EXPECT_EQ(file.Name(), c.name);
    char byte = 0;
    EXPECT_EQ(file.ReadAt(0, &byte, 1), file.IsOpen() ? 1 : -1);
    EXPECT_LE(BytesReadSoFar() - read, 4096)
        << "what is refused is not read (the count itself reads some bytes)";
  }
  EXPECT_FALSE(pipe.ReaderCame())
      << "the named pipe was opened for reading, and its open would wait for a writer";
  ::close(listener);
}

// What a reader gets is the file as it was when it was opened: a file that grows meanwhile is read
// to its first size, and one that is cut to where it ends now.
TEST_F(InputFile, ReadsStopAtTheSizeTheFileHadWhenItWasOpened) {
  std::ofstream(Path("log")) << "0123456789";
  const TInputFile file = OpenInputFile(Path("log"));
  ASSERT_TRUE(file.IsOpen());
  EXPECT_EQ(file.Size(), 10);
  std::ofstream(Path("log"), std::ios::app) << "more and more";
  char buffer[64] = {};
  EXPECT_EQ(file.ReadAt(0, buffer, sizeof buffer), 10);
  EXPECT_EQ(std::string(buffer), "0123456789");
  EXPECT_EQ(file.ReadAt(6, buffer, sizeof buffer), 4);
  EXPECT_EQ(file.ReadAt(10, buffer, sizeof buffer), 0);
  EXPECT_EQ(file.ReadAt(40, buffer, sizeof buffer), 0);
  std::filesystem::resize_file(Path("log"), 3);
  EXPECT_EQ(file.ReadAt(0, buffer, sizeof buffer), 3);
  // Moved, the file stays open in its new owner only.
  TInputFile moved = OpenInputFile(Path("log"));
  TInputFile other = std::move(moved);
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_TRUE(other.IsOpen());
  EXPECT_EQ(other.Size(), 3);
}
