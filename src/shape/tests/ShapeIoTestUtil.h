#pragma once
// Helpers of the shape file tests: a scratch folder, settings restored after each test, shapes on
// the heap (a shape record is 3.5 MB) and prompts that tests answer.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "settings/AppSettings.h"
#include "shape/OutputNames.h"
#include "shape/ShapeText.h"
#include "shape/model/uScPrim.h"

namespace shape_test {

class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string leaf = "zephor_shape_";
    if (info) leaf += std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : leaf)
      if (c == '/') c = '_';
    path_ = std::filesystem::temp_directory_path() / (leaf + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }
  void Touch(const std::string& name) const { std::ofstream(path_ / name) << "x"; }
  // The names in the folder, sorted.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Restores the settings, the rename notice and the prompts a test changes.
class SettingsGuard {
 public:
  SettingsGuard() : saved_(settings::AppSettings) {
    for (int k = 0; k < 3; ++k) {
      objectSize_[k] = settings::ObjectSize[k];
      axisScales_[k] = settings::AxisScales[k];
    }
  }
  ~SettingsGuard() {
    settings::AppSettings = saved_;
    for (int k = 0; k < 3; ++k) {
      settings::ObjectSize[k] = objectSize_[k];
      settings::AxisScales[k] = axisScales_[k];
    }
    shape::RenameNotice.clear();
    shape::SetFilePrompts(nullptr);
  }

 private:
  settings::TAppSettings saved_;
  double objectSize_[3];
  double axisScales_[3];
};

// Prompts answered by the test; every question and notice is recorded.
class RecordingPrompts : public shape::IFilePrompts {
 public:
  bool answer = true;
  std::vector<std::string> questions;
  std::vector<std::string> notices;
  std::vector<std::string> messages;
  bool AskWarningYesNo(const std::string& text) override {
    questions.push_back(text);
    return answer;
  }
  void ShowWarning(const std::string& text) override { notices.push_back(text); }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
};

// While it lives, the calling thread reads files as a user without the superuser's right to read
// anything: the capabilities that pass over a file's permissions are out of its effective set
// (they stay permitted and come back at the end). Tests that run as root see a file without read
// permission refused as a user does; for a user nothing changes.
class NoReadOverride {
 public:
  NoReadOverride() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~NoReadOverride() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  NoReadOverride(const NoReadOverride&) = delete;
  NoReadOverride& operator=(const NoReadOverride&) = delete;

 private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

// While it lives, no file the process writes may grow past `bytes`: a write past them fails
// with EFBIG (its signal ignored), as a full disk fails one with ENOSPC.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : oldSignal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldSignal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldSignal_)(int);
};

// A file of `name` that its owner may not read (mode 000), for reading under NoReadOverride.
inline std::string UnreadableFile(const std::filesystem::path& name) {
  std::ofstream(name) << "secret";
  std::filesystem::permissions(name, std::filesystem::perms::none);
  return name.string();
}

// The bytes the process has read through the system so far, from every file (its "rchar"): the
// tests bound what a reader reads by the difference.
inline int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "no rchar in /proc/self/io";
  return 0;
}

// A file of `size` zero bytes that takes no room on the disk (a hole).
inline std::string SparseFile(const std::filesystem::path& name, int64_t size) {
  std::ofstream(name, std::ios::binary).flush();
  std::filesystem::resize_file(name, static_cast<uintmax_t>(size));
  return name.string();
}

// The program's own file with every face corner "v/t/" written as relative numbers, counting back
// from the vertex and texture records before it (all of them stand before the faces).
inline std::string WithRelativeCorners(const std::string& text) {
  std::string out;
  int64_t vertices = 0, texCoords = 0;
  shape::ForEachLine(text, [&](std::string_view line) {
    if (line.substr(0, 2) == "v ") ++vertices;
    if (line.substr(0, 3) == "vt ") ++texCoords;
    if (line.substr(0, 2) != "f ") {
      out.append(line).append("\r\n");
      return;
    }
    out += "f";
    std::string corners(line.substr(2));
    for (size_t p = 0; p < corners.size();) {
      int v = 0, t = 0, used = 0;
      if (std::sscanf(corners.c_str() + p, " %d/%d/%n", &v, &t, &used) != 2) break;
      out += " " + std::to_string(v - vertices - 1) + "/" + std::to_string(t - texCoords - 1) + "/";
      p += static_cast<size_t>(used);
    }
    out += "\r\n";
  });
  return out;
}

inline std::unique_ptr<shape::TCS> NewShape(shape::TScType type, int columns, int rows) {
  auto cs = std::make_unique<shape::TCS>();
  shape::InitShape(*cs, type, columns, rows);
  return cs;
}

}  // namespace shape_test
