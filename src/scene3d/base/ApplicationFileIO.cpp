#include "scene3d/base/ApplicationFileIO.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/Exception.h"
#include "common/FileReplace.h"
#include "common/InputFile.h"

namespace gl3d {

namespace {

// The content of a file being saved, held until it replaces the file whole. It stands for the
// file stream of the save, and is named so to what writes into it.
class TSaveStream final : public TMemoryStream {
 public:
  const char* ClassName() const override { return "TFileStream"; }
};

}  // namespace

std::unique_ptr<TStream> CreateFileStream(const std::string& fileName, uint16_t mode) {
  ZASSERT((mode & 0xFF00) != 0xFF00, "CreateFileStream only reads; a save goes through SaveFileStream");
  if (FileStreamExists(fileName)) return std::make_unique<TFileStream>(fileName);
  throw common::Exception("File not found: \"" + fileName + "\"");
}

bool FileStreamExists(const std::string& fileName) {
  std::error_code ec;
  const auto status = std::filesystem::status(fileName, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void StoreFileContents(const std::string& fileName, const std::string& data) {
  const common::TReplaceResult result =
      common::ReplaceFile(fileName, [&](int fd) { return common::WriteAll(fd, data.data(), data.size()); });
  if (result.Replaced) return;
  const std::string sentence = common::RefusalSentence(result.NotAFile);
  throw EFCreateError(
      "Cannot create file \"" + fileName + "\". " +
      (sentence.empty() ? std::system_category().message(result.Error > 0 ? result.Error : EIO) : sentence));
}

void SaveFileStream(const std::string& fileName, const std::function<void(TStream&)>& write) {
  TSaveStream content;
  write(content);
  StoreFileContents(fileName, content.DataString());
}

}  // namespace gl3d
