// The image I/O component loading a file by its name, as the program opens a picture: the
// content is judged against the extension (FindFileFormat), then LoadFromFile picks the reader
// by the extension and opens the file. The first byte chooses the extension (its low six bits,
// kExtensions) and the image of a file of several (its top two bits: GIF frames, TIFF pages,
// icon entries, DCX pages, AVI frames); the rest is the file's content. The file lies in a
// folder of this process's own, so that workers running side by side never share one.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "fuzz/ImageInput.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/io/formats/RVFileFormat.h"

namespace {

// Every extension of the registry's rows, AVI (which has no row) and none at all. The order
// is fixed: the seeds' first bytes name these places.
constexpr const char* kExtensions[64] = {
    "tif", "tiff", "fax", "g3n", "g3f", "xif", "gif", "jpg",   "jpeg", "jpe", "jif", "pcx", "bmp",
    "dib", "rle",  "ico", "cur", "png", "dcm", "dic", "dicom", "v2",   "wmf", "emf", "tga", "targa",
    "vda", "icb",  "vst", "pix", "pxm", "ppm", "pgm", "pbm",   "wbmp", "jp2", "j2k", "jpc", "j2c",
    "ps",  "eps",  "pdf", "dcx", "crw", "cr2", "nef", "raw",   "pef",  "raf", "x3f", "bay", "orf",
    "srf", "mrw",  "dcr", "sr2", "psd", "rvv", "lyr", "all",   "wdp",  "hdp", "avi", ""};

bool Listed(const std::string& ext) {
  for (const char* e : kExtensions)
    if (ext == e) return true;
  return false;
}

// A registry extension missing from the table would leave its format's file road unfuzzed:
// the target stops at once, naming it.
void CheckEveryExtensionListed() {
  for (int32_t i = 0; i < rv::FileFormatCount(); ++i) {
    const std::string& list = rv::FileFormatAt(i)->Extensions;
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      std::string ext = list.substr(start, end - start);
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!ext.empty() && !Listed(ext)) {
        std::fprintf(stderr, "image_file_fuzzer: the registry's extension \"%s\" is not in kExtensions\n",
                     ext.c_str());
        std::abort();
      }
      start = end + 1;
    }
  }
}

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
  static const bool checked = (CheckEveryExtensionListed(), true);
  (void)checked;
  static ProcessFolder folder;
  if (folder.Path().empty()) return 0;
  const unsigned choice = zephor_fuzz::TakeChoice(data, size, 256);
  const std::string ext = kExtensions[choice & 63];
  const std::string name = folder.Path() + "/picture" + (ext.empty() ? "" : "." + ext);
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
