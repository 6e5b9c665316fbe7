#pragma once
// Shared pieces of the JPEG tests: djpeg's reading of files (the reference decoder, run as a
// black box), our reading of them through reads of any size, and where a stream's coded data lie.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestTools.h"
#include "rastova/codecs/PageRows.h"

namespace rv::test {

// Whether cjpeg, djpeg and jpegtran are there (with the reason when not).
::testing::AssertionResult JpegToolsInstalled();

// djpeg's reading of a file: its pixels as rows of RGB (grey repeated) and what it said (empty
// when it said nothing; no pixels when it made none).
struct DjpegPicture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  std::string said;
};
DjpegPicture Djpeg(const TempDir& dir, const std::vector<uint8_t>& jpeg);
// djpeg's readings of the files `dir`/<stem>.jpg, one after another in one shell (a process of its
// own a file costs more than the decode of a small picture).
std::vector<DjpegPicture> DjpegFiles(const TempDir& dir, const std::vector<std::string>& stems);

// Our reading of a file through reads of at most `most` bytes: the picture as rows of RGB, how
// its data stood, and how many warnings libjpeg gave while it decoded them.
struct ReadingOf {
  std::vector<uint8_t> rgb;
  codecs::TPageEnd end = codecs::TPageEnd::Damaged;
  int32_t warnings = 0;
};
ReadingOf ReadInPieces(const std::vector<uint8_t>& jpeg, int64_t most);

// The coded data of each segment of a JPEG stream: a scan's, or one of its restart intervals'
// (from the end of the scan header or a restart marker to the next marker), and whether its scan
// refines coefficients (a progressive scan of a later bit: Ah, the high half of the header's
// last byte, not 0).
struct CodedSegment {
  size_t start, end;
  int scan;
  bool refines;
};
std::vector<CodedSegment> CodedSegments(const std::vector<uint8_t>& f, bool everyScan = false);

}  // namespace rv::test
