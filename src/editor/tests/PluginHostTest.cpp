// The plug-in host with test libraries: the scan, what it keeps, and the guarded run.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "editor/PluginHost.h"
#include "ZephorTestPaths.h"

namespace {

namespace fs = std::filesystem;
using editor::TPluginHost;
using shape::TCS;

// Builds the path of one prebuilt test library by its kind: kind 3 gives
// ZEPHOR_TEST_PLUGIN_DIR/test_plugin_kind3.wqg.
fs::path TestPlugin(int kind) {
  return fs::path(ZEPHOR_TEST_PLUGIN_DIR) / ("test_plugin_kind" + std::to_string(kind) + ".wqg");
}

class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zephor_plugins_XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX inside the string's own buffer, so pattern then holds
    // the created folder's name; a null result stops SetUp through the fatal assertion.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Created in reverse order, so that only sorting gives the order the host must keep.
    fs::create_directory(dir_ / "f.wqg");                // a folder, not a file
    std::ofstream(dir_ / "x.wqg") << "not a library\n";  // a text file
    fs::copy_file(TestPlugin(1), dir_ / "e.so");         // not a plug-in name
    fs::copy_file(TestPlugin(4), dir_ / "d.wqg");        // no name text
    fs::copy_file(TestPlugin(3), dir_ / "c.wqg");        // name, no exec
    fs::copy_file(TestPlugin(2), dir_ / "b.wqg");        // no entry points
    fs::copy_file(TestPlugin(1), dir_ / "a2.wqg");
    fs::copy_file(TestPlugin(1), dir_ / "a1.wqg");
    // Of the eight entries only a1.wqg, a2.wqg and c.wqg are kept, because a library with a name
    // text but no exec entry still counts.
    ASSERT_EQ(host_.LoadPlugins(dir_), 3);
  }
  void TearDown() override {
    // The libraries are unloaded before their copies in the folder are removed.
    host_.UnloadPlugins();
    fs::remove_all(dir_);
  }

  // An extra export of the configurable test plug-in `index`.
  template <typename F>
  F Hook(int index, const char* name) {
    // Looks the export up in the very handle the host keeps for that plug-in, so it reaches the
    // state of that loaded copy. A missing export is recorded as a non-fatal failure naming it.
    auto f = reinterpret_cast<F>(::dlsym(host_.Plugin(index).Handle, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  // Gives each byte a known value, k * 13 + 1 kept in a byte (byte 20 gives 261, stored as 5). A
  // comparison can then find any byte a run changed.
  static std::unique_ptr<TCS> PatternRecord() {
    auto cs = std::make_unique<TCS>();
    auto* bytes = reinterpret_cast<unsigned char*>(cs.get());
    for (size_t k = 0; k < sizeof(TCS); ++k) bytes[k] = static_cast<unsigned char>(k * 13 + 1);
    cs->ScType = shape::SCTYPE_TORUS;
    cs->CPMaxI = 65;
    cs->CPMaxJ = 9;
    return cs;
  }

  fs::path dir_;
  TPluginHost host_;
};

TEST_F(PluginHostTest, KeepsThePlugInsInSortedNameOrder) {
  // The files were created in reverse order, so a1, a2, c here can only come from sorting by name.
  ASSERT_EQ(host_.Count(), 3);
  EXPECT_EQ(host_.Plugin(0).FileName, "a1.wqg");
  EXPECT_EQ(host_.Plugin(1).FileName, "a2.wqg");
  EXPECT_EQ(host_.Plugin(2).FileName, "c.wqg");
  EXPECT_EQ(host_.Plugin(0).Name, u"Test Plug-in");
  EXPECT_EQ(host_.Plugin(2).Name, u"Name Only");
  EXPECT_NE(host_.Plugin(0).Exec, nullptr);
  EXPECT_EQ(host_.Plugin(2).Exec, nullptr);
  // Two files are two libraries, each with its own state.
  EXPECT_NE(host_.Plugin(0).Handle, host_.Plugin(1).Handle);
}

TEST_F(PluginHostTest, RunPassesOwnerKeyPathAndRecord) {
  auto cs = PatternRecord();
  int owner = 0;
  // Index 0 is a1.wqg, the fully working test plug-in.
  ASSERT_TRUE(host_.RunPlugin(0, &owner, *cs));
  EXPECT_EQ(cs->ScType, shape::SCTYPE_PLANE);
  EXPECT_EQ(cs->CPMaxI, 2);
  EXPECT_EQ(cs->CPMaxJ, 3);
  EXPECT_EQ(cs->CP[1][2][0], 0.125);
  EXPECT_EQ(cs->CP[1][2][1], 0.5);
  EXPECT_EQ(cs->Count, 12345);  // what the plug-in wrote stays; the main window re-derives it
  // The call counter is 1 in a1 but still 0 in a2, so the run reached only the library it was
  // asked for.
  EXPECT_EQ(Hook<int (*)()>(0, "TestPluginCalls")(), 1);
  EXPECT_EQ(Hook<int (*)()>(1, "TestPluginCalls")(), 0);
  EXPECT_EQ(Hook<void* (*)()>(0, "TestPluginLastOwner")(), &owner);
  // The key path ends in the plug-in's own name text.
  EXPECT_EQ(std::u16string(Hook<const char16_t* (*)()>(0, "TestPluginLastKeyPath")()),
            u"\\Software\\DURIM PROJECT\\ZEPHOR6\\Test Plug-in");
}

TEST_F(PluginHostTest, FailedRunsLeaveTheRecordAsItWas) {
  struct Case {
    const char* what;
    int result, throws, scType, maxI, maxJ;
  };
  // Each case sets the plug-in's return value, whether it throws, and the stitch type and sizes it
  // writes. Here stitch types above 3, sizes below 2 or above 257, a throw, or a false result must
  // each fail.
  const Case cases[] = {
      {"stitch type 4", 1, 0, 4, 33, 33},
      {"stitch type 255", 1, 0, 255, 33, 33},
      {"one column", 1, 0, 0, 1, 33},
      {"258 columns", 1, 0, 0, 258, 33},
      {"no rows", 1, 0, 1, 33, 0},
      {"negative rows", 1, 0, 1, 33, -7},
      {"258 rows", 1, 0, 3, 2, 258},
      {"throws", 1, 1, 0, 33, 33},
      {"throws and says no", 0, 1, 0, 33, 33},
      {"writes but says no", 0, 0, 0, 33, 33},
  };
  // Configures what a1 does on its next run.
  auto set = Hook<void (*)(int, int, int, int32_t, int32_t)>(0, "TestPluginSet");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto cs = PatternRecord();
    // A full copy taken before the run, so the record can be compared byte by byte afterwards.
    const auto before = std::make_unique<TCS>(*cs);
    set(c.result, c.throws, c.scType, c.maxI, c.maxJ);
    EXPECT_FALSE(host_.RunPlugin(0, nullptr, *cs));
    EXPECT_EQ(std::memcmp(before.get(), cs.get(), sizeof(TCS)), 0);
  }
  // the edges of the valid range are accepted
  for (const Case& c : {Case{"2 x 257 cylinder", 1, 0, 3, 2, 257}, Case{"257 x 2 sphere", 1, 0, 0, 257, 2}}) {
    SCOPED_TRACE(c.what);
    auto cs = PatternRecord();
    set(c.result, c.throws, c.scType, c.maxI, c.maxJ);
    EXPECT_TRUE(host_.RunPlugin(0, nullptr, *cs));
    EXPECT_EQ(cs->CPMaxI, c.maxI);
  }
}

TEST_F(PluginHostTest, RunsThatCannotHappenDoNothing) {
  auto cs = PatternRecord();
  const auto before = std::make_unique<TCS>(*cs);
  // Index 2 is c.wqg, which has a name but no exec entry. Index 3 equals the count and -1 is
  // negative, so neither names a plug-in.
  EXPECT_FALSE(host_.RunPlugin(2, nullptr, *cs));  // no PluginExecZP6
  EXPECT_FALSE(host_.RunPlugin(3, nullptr, *cs));
  EXPECT_FALSE(host_.RunPlugin(-1, nullptr, *cs));
  EXPECT_EQ(std::memcmp(before.get(), cs.get(), sizeof(TCS)), 0);
  host_.UnloadPlugins();
  EXPECT_EQ(host_.Count(), 0);
  // After unloading, index 0 no longer names a plug-in.
  EXPECT_FALSE(host_.RunPlugin(0, nullptr, *cs));
}

TEST(PluginHost, KeyPathAndProgramFolder) {
  editor::TPluginModule p;
  p.FileName = "Tools.wqg";
  p.Name = u"A\\B\nC";
  // Both the backslash and the newline in the name become underscores: A\B, newline, C gives
  // A_B_C.
  EXPECT_EQ(editor::PluginKeyPath(p), u"\\Software\\DURIM PROJECT\\ZEPHOR6\\A_B_C");
  p.Name.clear();
  // With an empty name the file name without its extension is used: Tools.wqg gives Tools.
  EXPECT_EQ(editor::PluginKeyPath(p), u"\\Software\\DURIM PROJECT\\ZEPHOR6\\Tools");
  // the test program lives in the build's tests folder
  EXPECT_EQ(editor::ProgramFolder().filename(), "tests");
  TPluginHost host;
  // A folder that does not exist loads nothing and reports 0.
  EXPECT_EQ(host.LoadPlugins(fs::path(ZEPHOR_TEST_PLUGIN_DIR) / "missing"), 0);
}

}  // namespace
