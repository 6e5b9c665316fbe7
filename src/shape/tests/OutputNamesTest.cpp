#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rastova/core/RVStream.h"
#include "shape/OutputNames.h"
#include "shape/ShapeText.h"
#include "shape/tests/ShapeIoTestUtil.h"

using namespace shape;
using shape_test::RecordingPrompts;
using shape_test::ScratchDir;
using shape_test::SettingsGuard;

TEST(OutputNames, ConfirmOverwriteAsksOnlyForAnExistingFileWithOverwriteOn) {
  SettingsGuard guard;
  ScratchDir dir;
  RecordingPrompts prompts;
  SetFilePrompts(&prompts);
  dir.Touch("box.tga");

  settings::AppSettings.FileOverWrite = true;
  EXPECT_TRUE(ConfirmOverwrite(dir / "free.tga"));
  EXPECT_TRUE(prompts.questions.empty());
  prompts.answer = false;
  EXPECT_FALSE(ConfirmOverwrite(dir / "box.tga"));
  prompts.answer = true;
  EXPECT_TRUE(ConfirmOverwrite(dir / "box.tga"));
  ASSERT_EQ(prompts.questions.size(), 2u);
  EXPECT_EQ(prompts.questions[0], "box.tga already exists.\r\nDo you want to replace it?");

  // Nobody to ask: the file is kept.
  SetFilePrompts(nullptr);
  EXPECT_FALSE(ConfirmOverwrite(dir / "box.tga"));

  settings::AppSettings.FileOverWrite = false;
  SetFilePrompts(&prompts);
  EXPECT_TRUE(ConfirmOverwrite(dir / "box.tga"));
  EXPECT_EQ(prompts.questions.size(), 2u);
}

// A read-only file among those a save would replace stops the save before the question; a
// folder in the way is named as a folder, and is not what "replace" asks about.
TEST(OutputNames, ReadOnlyFilesAreKeptAndFoldersNamedAsFolders) {
  SettingsGuard guard;
  ScratchDir dir;
  RecordingPrompts prompts;
  SetFilePrompts(&prompts);
  settings::AppSettings.FileOverWrite = true;
  dir.Touch("old.mtl");
  dir.Touch("kept.png");
  dir.Touch("kept.obj");
  for (const char* name : {"kept.png", "kept.obj"})
    std::filesystem::permissions(dir / name,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  std::filesystem::create_directories(dir / "q.mtl");
  std::filesystem::create_directories(dir / "x.xml");
  const struct {
    std::vector<std::string> names;
    bool result;
    const char* question;  // "" when none is asked
    const char* notice;    // "" when none is shown
  } cases[] = {
      {{dir / "kept.png"}, false, "", "The file \"kept.png\" is read-only.\r\nNothing was saved."},
      {{dir / "kept.png", dir / "old.mtl", dir / "kept.obj"},
       false,
       "",
       "These files are read-only:\r\n\"kept.png\"\r\n\"kept.obj\"\r\nNothing was saved."},
      {{dir / "q.png", dir / "q.mtl", dir / "q.obj"},
       true,
       "q.mtl is a folder; it is not replaced.\r\nYes saves only these files:\r\n\"q.png\"\r\n\"q.obj\"\r\n"
       "Do you want to save them?",
       ""},
      {{dir / "old.png", dir / "old.mtl", dir / "q.mtl"},
       true,
       "old.mtl already exists.\r\nq.mtl is a folder; it is not replaced.\r\nYes saves only these files:\r\n"
       "\"old.png\"\r\n\"old.mtl\"\r\nDo you want to save them?",
       ""},
      // Nothing to replace and nothing else to write: the save goes on to tell why it failed.
      {{dir / "x.xml"}, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.front() + " and " + std::to_string(c.names.size() - 1) + " more");
    prompts.questions.clear();
    prompts.notices.clear();
    EXPECT_EQ(ConfirmOverwriteFiles(c.names), c.result);
    EXPECT_EQ(prompts.questions.empty() ? "" : prompts.questions.front(), c.question);
    EXPECT_EQ(prompts.notices.empty() ? "" : prompts.notices.front(), c.notice);
    EXPECT_LE(prompts.questions.size() + prompts.notices.size(), 1u);
  }
  // In a save's order, with the files whose failure ends it: Yes writes the files before the first
  // folder in the way of such a file, and nothing is asked when that is none.
  const struct {
    std::vector<TPlannedFile> files;
    const char* question;
  } planned[] = {
      {{{dir / "q.png", false}, {dir / "q.mtl", true}, {dir / "q.obj", true}},
       "q.mtl is a folder; it is not replaced.\r\nYes saves only \"q.png\".\r\nDo you want to save it?"},
      {{{dir / "q.mtl", true}, {dir / "q.obj", true}}, ""},
  };
  for (const auto& c : planned) {
    SCOPED_TRACE(c.files.front().Name);
    prompts.questions.clear();
    prompts.notices.clear();
    EXPECT_TRUE(ConfirmOverwriteFiles(c.files));
    EXPECT_EQ(prompts.questions.empty() ? "" : prompts.questions.front(), c.question);
    EXPECT_TRUE(prompts.notices.empty());
  }
  // The single file's question is the one it always was; a read-only one is refused there too.
  prompts.questions.clear();
  prompts.notices.clear();
  EXPECT_TRUE(ConfirmOverwrite(dir / "old.mtl"));
  EXPECT_FALSE(ConfirmOverwrite(dir / "kept.obj"));
  EXPECT_EQ(prompts.questions,
            std::vector<std::string>{"old.mtl already exists.\r\nDo you want to replace it?"});
  EXPECT_EQ(prompts.notices.size(), 1u);
  // Without overwriting nothing is replaced: a read-only file is no obstacle.
  settings::AppSettings.FileOverWrite = false;
  EXPECT_TRUE(ConfirmOverwrite(dir / "kept.obj"));
}

// A device node (made here, the same device as /dev/null) or a named pipe in the way of a save,
// also at the far end of a symbolic link, is named as what it is, never as a file that "already
// exists"; the question names what Yes writes, and the save itself keeps the node and tells why.
TEST(OutputNames, ADeviceOrAPipeInTheWayIsToldAsSuchAndKept) {
  SettingsGuard guard;
  ScratchDir dir;
  if (::mknod((dir / "tty").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  ASSERT_EQ(::mkfifo((dir / "p.obj").c_str(), 0666), 0);
  std::filesystem::create_symlink("tty", dir / "l.xml");
  RecordingPrompts prompts;
  SetFilePrompts(&prompts);
  settings::AppSettings.FileOverWrite = true;
  dir.Touch("old.png");
  const struct {
    std::vector<TPlannedFile> files;
    const char* question;  // "" when none is asked
  } cases[] = {
      {{{dir / "l.xml", true}}, ""},
      {{{dir / "old.png", false}, {dir / "l.xml", true}},
       "old.png already exists.\r\nl.xml is not replaced. It is a device, not a file.\r\nYes saves only "
       "\"old.png\".\r\nDo you want to save it?"},
      {{{dir / "q.png", false}, {dir / "p.obj", false}, {dir / "q.mtl", false}},
       "p.obj is not replaced. It is a named pipe, not a file.\r\nYes saves only these files:\r\n"
       "\"q.png\"\r\n\"q.mtl\"\r\nDo you want to save them?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files.back().Name);
    prompts.questions.clear();
    EXPECT_TRUE(ConfirmOverwriteFiles(c.files));
    EXPECT_EQ(prompts.questions.empty() ? "" : prompts.questions.front(), c.question);
    EXPECT_TRUE(prompts.notices.empty());
  }
  // The save: refused with its reason, the node as it was.
  const struct {
    const char* name;
    unsigned type;
    const char* reason;
  } saves[] = {{"l.xml", S_IFCHR, "It is a device, not a file."},
               {"tty", S_IFCHR, "It is a device, not a file."},
               {"p.obj", S_IFIFO, "It is a named pipe, not a file."}};
  for (const auto& c : saves) {
    SCOPED_TRACE(c.name);
    TSavedFiles saved;
    EXPECT_THROW(StoreTextFile(dir / c.name, "<shape/>"), rv::EFCreateError);
    ASSERT_EQ(saved.Files.size(), 1u);
    EXPECT_FALSE(saved.Files[0].Written);
    EXPECT_EQ(SaveFailureSentence(saved.Files[0]), c.reason);
    struct stat st {};
    ASSERT_EQ(::stat((dir / c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.type) << "the node was replaced";
  }
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"l.xml", "old.png", "p.obj", "tty"}));
}

TEST(OutputNames, OverwriteOnNeverRenames) {
  SettingsGuard guard;
  ScratchDir dir;
  settings::AppSettings.FileOverWrite = true;
  dir.Touch("box.tga");
  EXPECT_EQ(MakeUniqueFileName(dir / "box.tga", ".tga"), dir / "box.tga");
  EXPECT_EQ(MakeUniqueFileName(dir / "box.obj", ".tga"), dir / "box.tga");
  EXPECT_TRUE(RenameNotice.empty());
}

TEST(OutputNames, NextFreeNameTable) {
  SettingsGuard guard;
  settings::AppSettings.FileOverWrite = false;
  struct Case {
    std::vector<std::string> existing;
    std::string name, ext, expected;
  };
  const Case cases[] = {
      {{}, "model.tga", ".tga", "model.tga"},
      {{}, "model.obj", ".tga", "model.tga"},
      {{"model.tga"}, "model.tga", ".tga", "model_001.tga"},
      {{"model.tga", "model_001.tga"}, "model.tga", ".tga", "model_002.tga"},
      // a counter continues
      {{"model_005.tga"}, "model_005.tga", ".tga", "model_006.tga"},
      {{"model_005.tga", "model_006.tga"}, "model_005.tga", ".tga", "model_007.tga"},
      {{"model_999.tga"}, "model_999.tga", ".tga", "model_1000.tga"},
      // _000 is no counter; a name of four characters carries none
      {{"model_000.tga"}, "model_000.tga", ".tga", "model_000_001.tga"},
      {{"a_12.tga"}, "a_12.tga", ".tga", "a_12_001.tga"},
      {{"m_x12.tga"}, "m_x12.tga", ".tga", "m_x12_001.tga"},
      // dots inside the name: only the last extension goes, once
      {{}, "my.shape.tga", ".tga", "my.shape.tga"},
      {{}, "my.shape.tga", ".png", "my.shape.png"},
      {{"my.shape.tga"}, "my.shape.tga", ".tga", "my.shape_001.tga"},
      // a dot in a folder name is no extension
      {{}, "dir.d/name", ".tga", "dir.d/name.tga"},
      {{"dir.d/name.tga"}, "dir.d/name", ".tga", "dir.d/name_001.tga"},
      // a missing folder counts as free
      {{}, "nowhere/model.tga", ".tga", "nowhere/model.tga"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "dir.d");
    for (const auto& e : c.existing) dir.Touch(e);
    RenameNotice.clear();
    EXPECT_EQ(MakeUniqueFileName(dir / c.name, c.ext), dir / c.expected) << c.name;
    if (c.expected == c.name || c.existing.empty())
      EXPECT_TRUE(RenameNotice.empty()) << c.name;
    else
      EXPECT_EQ(RenameNotice, "File name was renamed to \"" + ExtractFileName(c.expected) + "\".") << c.name;
  }
}

TEST(OutputNames, OneNoticeListsEveryRenameOfACommand) {
  SettingsGuard guard;
  ScratchDir dir;
  RecordingPrompts prompts;
  SetFilePrompts(&prompts);
  settings::AppSettings.FileOverWrite = false;
  dir.Touch("a.tga");
  dir.Touch("a.txt");
  EXPECT_EQ(MakeUniqueFileName(dir / "a.tga", ".tga"), dir / "a_001.tga");
  EXPECT_EQ(MakeUniqueFileName(dir / "b.tga", ".tga"), dir / "b.tga");
  EXPECT_EQ(MakeUniqueFileName(dir / "a.tga", ".txt"), dir / "a_001.txt");
  ShowRenameNotice();
  ASSERT_EQ(prompts.notices.size(), 1u);
  EXPECT_EQ(prompts.notices[0],
            "File name was renamed to \"a_001.tga\".\r\nFile name was renamed to \"a_001.txt\".");
  EXPECT_TRUE(RenameNotice.empty());
  ShowRenameNotice();
  EXPECT_EQ(prompts.notices.size(), 1u);
}

TEST(OutputNames, SuffixAndPartNames) {
  EXPECT_EQ(ForceNameSuffix("box.dae", "-tx", ""), "box-tx");
  EXPECT_EQ(ForceNameSuffix("box-tx.dae", "-tx", ""), "box-tx");
  EXPECT_EQ(ForceNameSuffix("box.dae", "-tx", ".png"), "box-tx.png");
  EXPECT_EQ(ForceNameSuffix("box-tx.png", "-tx", ".png"), "box-tx.png");
  EXPECT_EQ(ForceNameSuffix("/a.b/my.box.dae", "-tx", ""), "/a.b/my.box-tx");
  EXPECT_EQ(ForceNameSuffix("/a.b/box", "-tx", ".png"), "/a.b/box-tx.png");

  EXPECT_EQ(PartFileName("model.tga", 3), "model-03.tga");
  EXPECT_EQ(PartFileName("my.shape.tga", 1), "my.shape-01.tga");
  EXPECT_EQ(PartFileName("model.tga", 64), "model-64.tga");
  EXPECT_EQ(PartFileName("model.tga", 100), "model-100.tga");
  EXPECT_EQ(PartFileName("dir.d/model", 2), "dir.d/model-02");

  EXPECT_EQ(ExtractBaseName("/x.y/my.shape.tga"), "my.shape");
  EXPECT_EQ(ExtractFileExt("/x.y/name"), "");
  EXPECT_EQ(ChangeFileExt("/x.y/name.TGA", ".png"), "/x.y/name.png");
}
