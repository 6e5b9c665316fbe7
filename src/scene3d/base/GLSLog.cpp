/*
 * Keeps a leveled text log in one file per session, with a cap per level and a closing tally. A
 * session resolves and empties its file, then Log filters each message by an enabled flag and a
 * bitmask of levels before DoWriteToLog formats and appends it under a mutex. kLevels gives each
 * level's name, prefix and cap, indexed by level value. counts_ holds the lines actually appended
 * and feeds both the caps and the destructor's summary. The shared session from GLSLogger is built
 * null and never writes.
 */
#include "scene3d/base/GLSLog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "common/FileReplace.h"
#include "scene3d/base/GLUtils.h"

namespace gl3d {

namespace {

struct LevelInfo {
  const char* name;
  const char* prefix;
  int limit;
};

// Indexed by level value and also by bit position in a levels mask.
constexpr LevelInfo kLevels[6] = {
    {"debug info", " (D)  ", 2147483647}, {"info", " (i)  ", 2147483647}, {"notices", " (I)  ", 2147483647},
    {"warnings", "(WW)   ", 500},         {"errors", "(EE)   ", 100},     {"fatal errors", "(!!) ", 10},
};

const char* const kModeTexts[5] = {"no timestamp mode.", "date only mode.", "time only mode.",
                                   "date and time mode.", "elapsed time mode."};

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Sizes the output on a copy of the va_list, since vsnprintf consumes the list it gets, then
// formats into n + 1 bytes to leave room for the terminator; a zero or failed count gives "".
std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return "";
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), format, args);
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string Stamp(TLogTimeStampMode mode, uint64_t startMs) {
  if (mode == lfElapsed) return std::to_string(GetTickCountMs() - startMs);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[64];
  const char* fmt = mode == lfDate ? "%Y-%m-%d" : (mode == lfTime ? "%H:%M:%S" : "%Y-%m-%d %H:%M:%S");
  std::strftime(buf, sizeof(buf), fmt, &tm);
  return buf;
}

}  // namespace

TLogSession& GLSLogger() {
  static TLogSession session{TLogSession::NullTag{}};
  return session;
}

TLogSession::TLogSession(const std::string& fileName, TLogLevels levels, TLogTimeStampMode mode) {
  enabled_ = true;
  const std::filesystem::path p(fileName);
  // A bare "run.log" is anchored to the current directory; a name with any directory part, even a
  // relative "logs/run.log", is kept as given.
  fileName_ = p.has_parent_path() ? fileName : (std::filesystem::current_path() / p).string();
  // A new session starts an empty log, put in place as every file is saved.
  const bool created = common::ReplaceFile(fileName_, [](int) { return 0; }).Replaced;
  startMs_ = GetTickCountMs();
  mode_ = mode;
  // If the file could not be replaced, the mask is empty and Log drops every later message.
  SetLevels(created ? levels : 0);
  LogNotice(std::string("Log subsystem started in ") + kModeTexts[mode_ <= lfElapsed ? mode_ : 0]);
  // Cleared after the start-up notices, so those notices are left out of the shutdown totals.
  for (int& c : counts_) c = 0;
}

TLogSession::~TLogSession() {
  if (null_) return;
  LogInfo("Logged fatal errors: " + std::to_string(counts_[lkFatalError]) + ", errors: " +
          std::to_string(counts_[lkError]) + ", warnings: " + std::to_string(counts_[lkWarning]) +
          ", titles: " + std::to_string(counts_[lkNotice]) + ", infos: " + std::to_string(counts_[lkInfo]) +
          ", debug info: " + std::to_string(counts_[lkDebug]));
  LogInfo("Log session shutdown");
}

void TLogSession::SetLevels(TLogLevels levels) {
  if (this == &GLSLogger()) return;
  std::string names;
  for (int i = 0; i < 6; ++i)
    if (levels & (1u << i)) {
      if (!names.empty()) names += ", ";
      // Bit i means kLevels[i]: a mask of 0b11000 logs "LOGGING [warnings (WW), errors (EE)]".
      names += std::string(kLevels[i].name) + " " + Trim(kLevels[i].prefix);
    }
  LogNotice("LOGGING [" + (names.empty() ? std::string("nothing") : names) + "]");
  levels_ = levels;
}

void TLogSession::Log(const std::string& text, TLogLevel level) {
  if (this == &GLSLogger() || null_) return;
  if (!enabled_ || level < lkDebug || level > lkFatalError || !(levels_ & (1u << level))) return;
  std::lock_guard<std::mutex> guard(lock_);
  DoWriteToLog(text, level);
}

void TLogSession::LogWarningFmt(const char* format, ...) {
  if (this == &GLSLogger()) return;
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  Log(text, lkWarning);
}

void TLogSession::LogErrorFmt(const char* format, ...) {
  if (this == &GLSLogger()) return;
  va_list args;
  va_start(args, format);
  const std::string text = VFormat(format, args);
  va_end(args);
  Log(text, lkError);
}

void TLogSession::DoWriteToLog(const std::string& text, TLogLevel level) {
  // A level that reached its limit is no longer written; the process goes on.
  if (counts_[level] >= kLevels[level].limit) return;
  std::ostringstream id;
  id << std::this_thread::get_id();
  std::string line = "\tThread ID " + id.str() + "\t" + text;
  // In time mode a line reads "12:04:05", tab, prefix, tab, "Thread ID …", tab, text; without a
  // stamp the line starts at the prefix.
  if (mode_ == lfNone)
    line = kLevels[level].prefix + line;
  else
    line = Stamp(mode_, startMs_) + "\t" + kLevels[level].prefix + line;
  line += "\n";
  // Returning before the increment means a failed append uses none of the level's cap.
  if (common::AppendToFile(fileName_, line.data(), line.size()) != 0) return;
  ++counts_[level];
}

}  // namespace gl3d
