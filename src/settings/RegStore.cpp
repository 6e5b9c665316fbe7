/*
 * Keeps the settings in two TRegTree values: one is the view readers see, the other holds the
 * writes not yet flushed. The constructor and Reload read the file into the view and lay the
 * pending writes over it. Flush first creates the folder chain, then takes an exclusive flock on
 * the folder. Under that lock it re-reads the file, refusing one that cannot be read, merges the
 * pending writes into it and checks the size limit. It then replaces the file and makes the merged
 * tree the new view. The file name comes from an override that can be set for the process, or from
 * XDG_CONFIG_HOME, HOME or the password database.
 */
#include "settings/RegStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "common/FileReplace.h"
#include "common/InputFile.h"

namespace settings {

namespace {

// A function-local static, so it exists on first use. Empty means there is no override.
std::string& FileNameOverride() {
  static std::string name;
  return name;
}

std::string ErrnoText(int err) { return std::generic_category().message(err); }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// "x.reg" gives ".", "/x.reg" gives "/", and "/a/b/x.reg" gives "/a/b".
std::string DirName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ValidName(std::string_view s) {
  // The explicit length 3 puts the NUL into the set; a plain literal would end before it.
  return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Owns one descriptor and closes it on destruction or Reset. It cannot be copied, so the
// descriptor is closed only once. Close returns close's result, or 0 when nothing was open.
class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }
  int Close() {
    int rc = 0;
    if (fd_ >= 0) rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Only Missing lets Flush write a new file. Failed makes it throw rather than overwrite.
enum class TReadResult { Ok, Missing, Failed };

// What is wrong with a file larger than kMaxSettingsFileSize.
constexpr char kTooLarge[] = "larger than 64 MiB, more than any settings file holds";
static_assert(kMaxSettingsFileSize == 64u << 20, "kTooLarge names the bound");

// The whole file, opened as every file the program reads is (a named pipe or a device put in
// the file's place is refused without waiting). A file larger than any settings file cannot be
// read, as one the user may not read: a flush keeps it rather than replace its values with the
// store's.
TReadResult ReadFileText(const std::string& path, std::string& text, std::string& error) {
  text.clear();
  const common::TInputFile file = common::OpenInputFile(path);
  if (!file.IsOpen()) {
    // Only a system refusal with ENOENT counts as missing. Any other refusal that is neither a
    // system error nor a folder is reported as "not a regular file".
    if (file.Refusal() == common::TOpenRefusal::System && file.Error() == ENOENT) return TReadResult::Missing;
    error = file.Refusal() == common::TOpenRefusal::System || file.Refusal() == common::TOpenRefusal::Folder
                ? ErrnoText(file.Error())
                : "not a regular file";
    return TReadResult::Failed;
  }
  // Checked before the buffer is sized, so an oversized file is never loaded.
  if (static_cast<uint64_t>(file.Size()) > kMaxSettingsFileSize) {
    error = std::string("it is ") + kTooLarge;
    return TReadResult::Failed;
  }
  text.resize(static_cast<size_t>(file.Size()));
  // The read may return fewer bytes than the size seen at open, for example when the file shrank.
  // The text is then cut to what was read.
  const int64_t n = file.ReadAt(0, text.data(), file.Size());
  if (n < 0) {
    error = ErrnoText(errno);
    text.clear();
    return TReadResult::Failed;
  }
  text.resize(static_cast<size_t>(n));
  return TReadResult::Ok;
}

[[noreturn]] void WriteFailure(const std::string& fileName, const std::string& why) {
  throw ERegistryException("Cannot write the settings file " + Quoted(fileName) + ": " + why);
}

// Creates, with mode 0700, every prefix of dir that ends before a slash, then dir itself. "/a/b"
// tries "/a", then "/a/b"; the root is never tried.
void MakeFolders(const std::string& fileName, const std::string& dir) {
  for (size_t p = 1; p <= dir.size(); ++p) {
    if (p != dir.size() && dir[p] != '/') continue;
    std::string prefix = dir.substr(0, p);
    if (::mkdir(prefix.c_str(), 0700) == 0 || errno == EEXIST) continue;
    // Saved before stat, which may overwrite errno.
    int err = errno;
    struct stat st;
    // mkdir can fail on a folder that exists (for example without write access to its parent). A
    // prefix that is already a directory is accepted.
    if (::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    WriteFailure(fileName, "cannot create the folder " + Quoted(prefix) + " (" + ErrnoText(err) + ")");
  }
}

// Serialises the flushes of every store of every process on this folder: flock locks belong
// to the open file, so two stores in one process exclude each other as well.
class TFolderLock {
 public:
  // The lock is held for the object's life and is released when fd_ closes it at destruction, so
  // Flush keeps it until it returns or throws.
  TFolderLock(const std::string& fileName, const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.Get() < 0)
      WriteFailure(fileName, "cannot open the folder " + Quoted(dir) + " (" + ErrnoText(errno) + ")");
    // A flock interrupted by a signal is retried. Any other failure throws.
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      WriteFailure(fileName, "cannot lock the folder " + Quoted(dir) + " (" + ErrnoText(errno) + ")");
    }
  }

 private:
  TFd fd_;  // closing it releases the lock
};

// Replaces the file as every save does (a link stays a link, the file keeps its permissions, a
// read-only file is kept).
void ReplaceFile(const std::string& fileName, const std::string& text) {
  // The callback writes the whole text to the descriptor ReplaceFile hands it.
  const common::TReplaceResult result =
      common::ReplaceFile(fileName, [&](int fd) { return common::WriteAll(fd, text.data(), text.size()); });
  if (result.Replaced) return;
  if (result.ReadOnly) WriteFailure(fileName, "the file is read-only");
  WriteFailure(fileName, "cannot replace the file (" + ErrnoText(result.Error) + ")");
}

}  // namespace

// XDG_CONFIG_HOME counts only when it starts with "/". Otherwise the base is HOME, or the password
// entry's home folder, with "/.config" appended. HOME="/home/u/" gives "/home/u/.config".
std::string DefaultSettingsFileName() {
  std::string base;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home && home[0]) {
      base = home;
    } else {
      struct passwd pw, *found = nullptr;
      std::vector<char> buf(16384);
      if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && pw.pw_dir &&
          pw.pw_dir[0])
        base = pw.pw_dir;
    }
    // With no home folder the name is empty, and Flush then throws instead of writing.
    if (base.empty()) return "";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    base += "/.config";
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // A base of "/" becomes empty, so the joined path starts with a single slash.
  if (base == "/") base.clear();
  return base + "/DURIM PROJECT/ZEPHOR6.reg";
}

std::string SettingsFileName() {
  const std::string& name = FileNameOverride();
  // Without an override the environment is read again on each call.
  return name.empty() ? DefaultSettingsFileName() : name;
}

void SetSettingsFileName(std::string fileName) { FileNameOverride() = std::move(fileName); }

TRegStore::TRegStore(std::string fileName) : fileName_(std::move(fileName)) { Reload(); }

// A missing or unreadable file leaves the tree empty; the error text is not used here. Merging
// pending_ afterwards keeps the unflushed writes visible.
void TRegStore::Reload() {
  tree_.Clear();
  std::string text, error;
  if (!fileName_.empty() && ReadFileText(fileName_, text, error) == TReadResult::Ok)
    tree_ = ParseRegText(text);
  tree_.Merge(pending_);
}

bool TRegStore::KeyExists(std::string_view key) const { return tree_.FindKey(key) != nullptr; }

bool TRegStore::ValueExists(std::string_view key, std::string_view name) const {
  return tree_.FindValue(key, name) != nullptr;
}

TRegDataType TRegStore::GetDataType(std::string_view key, std::string_view name) const {
  const TRegValue* v = tree_.FindValue(key, name);
  return v ? v->Type : TRegDataType::rdUnknown;
}

const TRegValue* TRegStore::GetValue(std::string_view key, std::string_view name) const {
  return tree_.FindValue(key, name);
}

std::vector<std::string> TRegStore::GetValueNames(std::string_view key) const {
  std::vector<std::string> names;
  if (const TRegTree::TKey* k = tree_.FindKey(key))
    for (const TRegEntry& e : k->Values) names.push_back(e.Name);
  return names;
}

void TRegStore::CreateKey(std::string_view key) {
  if (!ValidName(key)) throw ERegistryException("Invalid registry key " + Quoted(std::string(key)));
  // Applied to both trees: tree_ so reads see the change at once, pending_ so the next flush
  // writes it.
  tree_.CreateKey(key);
  pending_.CreateKey(key);
}

void TRegStore::WriteValue(std::string_view key, std::string_view name, const TRegValue& value) {
  if (!ValidName(key)) throw ERegistryException("Invalid registry key " + Quoted(std::string(key)));
  if (!ValidName(name)) throw ERegistryException("Invalid value name " + Quoted(std::string(name)));
  // FormatRegText writes rdUnknown as hex, which would read back as binary.
  if (value.Type == TRegDataType::rdUnknown)
    throw ERegistryException("Invalid data type for " + Quoted(std::string(name)));
  tree_.SetValue(key, name, value);
  pending_.SetValue(key, name, value);
}

void TRegStore::WriteInteger(std::string_view key, std::string_view name, uint32_t value) {
  WriteValue(key, name, TRegValue::FromInteger(value));
}

void TRegStore::WriteString(std::string_view key, std::string_view name, std::string_view text) {
  WriteValue(key, name, TRegValue::FromString(text));
}

void TRegStore::WriteBinary(std::string_view key, std::string_view name, std::string_view bytes) {
  WriteValue(key, name, TRegValue::FromBinary(bytes));
}

void TRegStore::Flush() {
  // With nothing pending, Flush touches neither the file nor the folder, even when no file name is
  // known.
  if (pending_.Empty()) return;
  if (fileName_.empty())
    throw ERegistryException(
        "Cannot write the settings: no folder for them is known (neither XDG_CONFIG_HOME nor HOME is set)");
  std::string dir = DirName(fileName_);
  MakeFolders(fileName_, dir);
  // Reading, merging and replacing all happen under the lock, so another flush that also takes it
  // cannot slip in between the read and the replace.
  TFolderLock lock(fileName_, dir);
  // A settings file that is a symbolic link is replaced where the link points, keeping the link.
  std::string target = common::FileToReplace(fileName_);
  std::string text, error;
  TRegTree merged;
  // The file is read where a link points, so the merge starts from the values actually stored
  // there.
  switch (ReadFileText(target, text, error)) {
    case TReadResult::Ok:
      merged = ParseRegText(text);
      break;
    case TReadResult::Missing:
      break;
    case TReadResult::Failed:
      // Throwing here, and at the checks below, happens before pending_ is cleared, so the writes
      // stay pending.
      WriteFailure(fileName_, "the file there cannot be read (" + error + ")");
  }
  text.clear();
  merged.Merge(pending_);
  text = FormatRegText(merged);
  // The store never writes a file it would not read again.
  if (text.size() > kMaxSettingsFileSize)
    WriteFailure(fileName_, std::string("the settings would be ") + kTooLarge);
  ReplaceFile(fileName_, text);
  // The view now holds what other stores flushed meanwhile, as well as this store's writes.
  tree_ = std::move(merged);
  pending_.Clear();
}

}  // namespace settings
