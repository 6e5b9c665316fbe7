#pragma once
// The one verdict of a page or frame load.
//
// A reader makes one TPageRows for the page (or the frame) it decodes, of the picture's size,
// and reports into it what its data gave: the rows it decoded from them (GiveRows), or, where a
// strip or tile can be narrower than the page, the columns of those rows (GiveBlock); and why it
// stopped when it stopped early: its data ran dry before it was done (RanDry: the file is cut
// short, which a decoder without a row count of its own tells from its source, data that ran dry
// being a cut) or they hold what it cannot decode, or a length, offset or id that is wrong
// (Damaged). The record alone decides success (Decide, once the decoder is done): the page loads
// only when every pixel of it came from its data; otherwise the load fails, as cut short when
// the data ran dry, else as damaged (rows missing without a cause told are damage too).
//
// The record is how a reader says success: a page decided whole is counted on the load's progress
// record (TRVProgressRec::PagesWhole), and the I/O component fails a load of which no page was.
//
// RanDry and Damaged set the load's abort flag at once, so that the decoder's loops, which stop
// at that flag, end there; rows and columns given are kept as they are reported (a page that
// fails keeps the rows decoded). A decoder that reports nothing has given nothing: its page fails.
//
//   codecs::TPageRows page(progress, width, height);
//   for each strip: decode it; page.GiveRows(y, rowsDecoded); if (fileEnded) page.RanDry();
//   page.Decide();  // false: the abort flag is set
#include <atomic>
#include <cstdint>
#include <vector>

#include "rastova/core/RVProgressRec.h"

namespace rv::codecs {

// How a page's data stood to the page.
enum class TPageEnd {
  Whole,     // every pixel came from the data
  CutShort,  // the data ran dry before the page was done
  Damaged,   // the data could not give the page, though the file did not end
};

class TPageRows {
 public:
  // A page of `width` x `height` pixels whose load reports its failure through `progress`.
  TPageRows(TRVProgressRec& progress, int64_t width, int64_t height);

  // Rows [first, first + count) decoded whole from the data (parts outside the page are ignored).
  void GiveRows(int64_t first, int64_t count) { GiveBlock(0, first, width_, count); }
  // Columns [x, x + width) of rows [y, y + rows) decoded from the data: a strip or tile, clipped
  // to the page. A row's columns count as given as far as they join those given from its left
  // edge, so that a gap is never filled by a block given past it.
  void GiveBlock(int64_t x, int64_t y, int64_t width, int64_t rows);
  // The data ran dry before the decoder was done: the page is cut short.
  void RanDry();
  // The data are damaged: what is given is not the page.
  void Damaged();

  // The load the page is part of: its decoder admits through it what it is about to make
  // (TRVProgressRec::AdmitPicture).
  TRVProgressRec& Load() const { return progress_; }
  // The page's size.
  int64_t Width() const { return width_; }
  int64_t Height() const { return height_; }
  // Whether the page has failed already (its data ran dry or are damaged).
  bool Failed() const { return ranDry_ || damaged_; }
  // Whether every pixel of the page has been given and nothing failed.
  bool Whole() const;
  TPageEnd End() const;
  // The verdict, once the decoder is done: true for a whole page; otherwise the abort flag is set
  // and the load fails.
  bool Decide();

 private:
  TRVProgressRec& progress_;
  int64_t width_, height_;
  // The columns given from the left edge of each row (allocated at the first report).
  std::vector<int32_t> reach_;
  // Rows given to the full width.
  int64_t fullRows_ = 0;
  bool ranDry_ = false, damaged_ = false, decided_ = false;
};

namespace testing {
// The pixels given to every page record of the process (GiveBlock, clipped to its page): the
// decoding work of the loads, which a test reads before and after the loads it bounds.
extern std::atomic<int64_t> PixelsGiven;
}  // namespace testing

}  // namespace rv::codecs
