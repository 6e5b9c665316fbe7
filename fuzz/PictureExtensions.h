#pragma once
// The file extensions the targets that load pictures by their name choose from: every extension
// of the format registry's rows and AVI (which has no row); the last place, once a name without an
// extension (which every road refuses by its name alone), is the camera raw reader's DNG, which has
// a reading of its own. The order is fixed: the seeds' first bytes name these places. A registry extension missing from the table would leave
// its format's file road unfuzzed: CheckEveryExtensionListed stops the target at once, naming it.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "rastova/io/formats/RVFileFormat.h"

namespace zephor_fuzz {

constexpr const char* kExtensions[64] = {
    "tif", "tiff", "fax", "g3n", "g3f", "xif", "gif", "jpg",   "jpeg", "jpe", "jif", "pcx", "bmp",
    "dib", "rle",  "ico", "cur", "png", "dcm", "dic", "dicom", "v2",   "wmf", "emf", "tga", "targa",
    "vda", "icb",  "vst", "pix", "pxm", "ppm", "pgm", "pbm",   "wbmp", "jp2", "j2k", "jpc", "j2c",
    "ps",  "eps",  "pdf", "dcx", "crw", "cr2", "nef", "raw",   "pef",  "raf", "x3f", "bay", "orf",
    "srf", "mrw",  "dcr", "sr2", "psd", "rvv", "lyr", "all",   "wdp",  "hdp", "avi", "dng"};

// The place of `extension` (lower case) in kExtensions, -1 when it has none.
inline int ExtensionIndex(const std::string& extension) {
  for (int i = 0; i < 64; ++i)
    if (extension == kExtensions[i]) return i;
  return -1;
}

inline void CheckEveryExtensionListed(const char* target) {
  for (int32_t i = 0; i < rv::FileFormatCount(); ++i) {
    const std::string& list = rv::FileFormatAt(i)->Extensions;
    size_t start = 0;
    while (start < list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      std::string ext = list.substr(start, end - start);
      for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!ext.empty() && ExtensionIndex(ext) < 0) {
        std::fprintf(stderr, "%s: the registry's extension \"%s\" is not in kExtensions\n", target,
                     ext.c_str());
        std::abort();
      }
      start = end + 1;
    }
  }
}

}  // namespace zephor_fuzz
