// The image I/O component loading a file by its name, as the program opens a picture: the
// content is judged against the extension (FindFileFormat), then LoadFromFile picks the reader
// by the extension and opens the file. The first byte chooses the extension (its low six bits,
// kExtensions) and the image of a file of several (its top two bits: GIF frames, TIFF pages,
// icon entries, DCX pages, AVI frames); the rest is the file's content. The file lies in a
// folder of this process's own, so that workers running side by side never share one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageInput.h"
#include "fuzz/PictureExtensions.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"

namespace {

// The process's folder, made on first use and removed at exit.
class ProcessFolder {
 public:
  ProcessFolder() {
    std::string pattern = "/tmp/zephor-image_file-fuzz-" + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ProcessFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ProcessFolder(const ProcessFolder&) = delete;
  ProcessFolder& operator=(const ProcessFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zephor_fuzz::StartImageLibrary();
  static const bool checked = (zephor_fuzz::CheckEveryExtensionListed("image_file_fuzzer"), true);
  (void)checked;
  static ProcessFolder folder;
  if (folder.Path().empty()) return 0;
  const unsigned choice = zephor_fuzz::TakeChoice(data, size, 256);
  const std::string ext = zephor_fuzz::kExtensions[choice & 63];
  const std::string name = folder.Path() + "/picture." + ext;
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !written) {
    std::remove(name.c_str());
    return 0;
  }
  (void)rv::FindFileFormat(name, true);
  rv::TRastovaIO io;
  io.Params.SetImageIndex(static_cast<int32_t>(choice >> 6));
  try {
    io.LoadFromFile(name);
  } catch (const std::exception&) {
  }
  std::remove(name.c_str());
  return 0;
}
