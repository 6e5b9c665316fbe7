/*
 * Helpers the I/O tests share, thin wrappers over the filesystem, C process calls and the format
 * registry. TempDir ties them together: the Python runner writes its script into one that is
 * deleted on return, the fixture writer fills one the caller gives, and the scanner configuration
 * rewrites a single static one that lives for the whole program. Outside programs run through
 * std::system or popen, and success means exit status 0.
 */
#include "IoTestTools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>

#include "rastova/codecs/tests/RawTools.h"
#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::iotest {

// Any value not listed, whatever it stands for, gets the last text.
const char* LoadEndName(TRVLoadEnd end) {
  switch (end) {
    case TRVLoadEnd::CutShort:
      return "cut short";
    case TRVLoadEnd::Damaged:
      return "damaged";
    case TRVLoadEnd::SizeRefused:
      return "a size refused";
    case TRVLoadEnd::PastLastPage:
      return "past the last page";
    default:
      return "no cause told";
  }
}

// Each drawing is a 24 x 16 picture with one rectangle in Rgb(200, 30, 30); the camera file is the
// bytes of a synthetic DNG stored under the .nef name.
void WriteOwnDrawingAndCameraFiles(const TempDir& dir) {
  metatest::TEmfWriter emf(24, 16);
  emf.Select(U_NULL_PEN);
  emf.Select(emf.Brush(U_BS_SOLID, metatest::Rgb(200, 30, 30)));
  emf.Add(U_EMRRECTANGLE_set(metatest::Rc(2, 2, 14, 12)));
  WriteFileBytes(dir.File("drawing.emf"), emf.Finish());
  metatest::TWmfWriter wmf(24, 16, 96);
  wmf.Select(wmf.Brush(U_BS_SOLID, metatest::Rgb(200, 30, 30)));
  wmf.Add(U_WMRRECTANGLE_set(metatest::Rc16(2, 2, 14, 12)));
  WriteFileBytes(dir.File("drawing.wmf"), wmf.Finish());
  test::TSyntheticDNG dng;
  WriteFileBytes(dir.File("camera.nef"), test::MakeSyntheticDNG(dng));
}

// Must give the same four values as TestPixel for every (x, y), or pictures written by Python stop
// matching the C++ expectations.
const char* const kPyPixel =
    "def px(x, y):\n"
    "    return ((x*19 + y*7) % 256, (x*3 + y*31) % 256, (x*y*5 + 11) % 256, (x*37 + y*11 + 3) % 256)\n";

void RegisterOutsideFormat(int32_t fileType, const char* description, const char* extensions, TRVReadRoutine read,
                           TRVWriteRoutine write, TRVTestRoutine test) {
  // The registry takes ownership of the row; routines are stored as given, null ones included.
  auto row = std::make_unique<TRVFileFormatInfo>();
  row->FileType = fileType;
  row->Description = description;
  row->Extensions = extensions;
  row->ReadRoutine = read;
  row->WriteRoutine = write;
  row->TestRoutine = test;
  RegisterFileFormat(std::move(row));
}

TempDir::TempDir() {
  std::random_device rd;
  // The process id plus a random number keeps the folders of test programs running at once apart.
  path_ = std::filesystem::temp_directory_path() /
          ("rvio-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  // Sorted because directory_iterator gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

bool HavePillow() {
  // The static runs the import check only once per process.
  static const int have = std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0 ? 1 : 0;
  return have != 0;
}

bool RunPython(const std::string& script) {
  TempDir dir;
  const std::string path = dir.File("script.py");
  {
    // The inner block closes the file, flushing the script, before Python reads it.
    std::ofstream f(path);
    f << script;
  }
  return std::system(("/usr/bin/python3 " + path).c_str()) == 0;
}

std::string RunCapture(const std::string& command, bool& ok) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    ok = false;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ok = ::pclose(p) == 0;
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A missing or unreadable file gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

SaneConfig::SaneConfig(const std::string& backends, int devices) {
  static TempDir dir;
  // Each temporary stream is flushed and closed at the end of its statement, so both files are
  // complete before the variable points at the folder.
  std::ofstream(dir.File("dll.conf")) << backends;
  std::ofstream(dir.File("test.conf")) << "number_of_devices " << devices << "\n";
  const char* old = std::getenv("SANE_CONFIG_DIR");
  had_ = old != nullptr;
  if (old) old_ = old;
  ::setenv("SANE_CONFIG_DIR", dir.Path().c_str(), 1);
}

SaneConfig::~SaneConfig() {
  // Restores the value found at construction, or removes the variable when there was none.
  if (had_)
    ::setenv("SANE_CONFIG_DIR", old_.c_str(), 1);
  else
    ::unsetenv("SANE_CONFIG_DIR");
}

}  // namespace rv::iotest
