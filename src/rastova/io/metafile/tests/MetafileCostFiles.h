#pragma once
// Metafiles of what drawing costs the raster engine, for the tests of the budget of work and its
// benchmark: small files that ask for far more than their pictures' worth of scan conversion,
// stroking or glyphs (HostileFiles), and files laid out as drawing programs write them, whose
// figures' boxes add up to many pictures while they paint far less (DrawnFiles).
#include <vector>

#include "rastova/io/metafile/tests/MetafileWriter.h"

namespace rv::metatest {

// 8000 x 8000 pictures, each under 100 KB; Heavy where drawing them whole costs more than a
// picture's budget (the others are drawn whole). The first kSingleFigureFiles are one figure each.
std::vector<TWorkFile> HostileFiles();
constexpr size_t kSingleFigureFiles = 7;
// Drawings at their own sizes, every one drawn whole.
std::vector<TWorkFile> DrawnFiles();
// 8000 x 8000 pictures of as many page-size rectangles, or as many tall thin ones, as the budget of
// the picture allows: drawn whole, at the most a picture may cost.
std::vector<TWorkFile> FullBudgetFiles();

}  // namespace rv::metatest
