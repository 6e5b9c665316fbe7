#include "scene3d/base/ApplicationFileIO.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "common/Exception.h"
#include "common/FileReplace.h"

namespace gl3d {

std::unique_ptr<TStream> CreateFileStream(const std::string& fileName, uint16_t mode) {
  if ((mode & 0xFF00) == 0xFF00 || FileStreamExists(fileName))
    return std::make_unique<TFileStream>(fileName, mode);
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
  if (!result.Replaced)
    throw EFCreateError("Cannot create file \"" + fileName + "\". " +
                        std::system_category().message(result.Error > 0 ? result.Error : EIO));
}

}  // namespace gl3d
