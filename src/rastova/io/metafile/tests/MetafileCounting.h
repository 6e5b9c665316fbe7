#pragma once
// A paint device that draws nothing and counts what the raster engine would be asked to do, for the
// guards of the metafile player's charges. Each figure, stroke, picture and text handed to its
// engine is counted from its own geometry, in pixels filled with a plain colour, by what that kind
// of work costs the raster engine (the benchmark rows bench/rastova_metafile measure): a fill the
// pixels of its box within the clip and its scan conversion row by row, a wide stroke the fill of
// the outline the engine makes of it (each dash and miter point included), a picture each pixel of
// its destination by how it is drawn, text each glyph and the scan conversion and box of its
// outline, and every draw under a clip of many pieces each piece on each row it reaches. The count
// goes to the test-only limit of work (testing::MetafileWorkLimit), which stops a playback as soon
// as it passes the limit: a charge that lost a term lets the player ask for the work, and the count
// fails the test before any of it is drawn, with a message naming the kind of work.
#include <QPaintDevice>
#include <QSize>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rastova/io/metafile/RVMetafilePlayer.h"

namespace rv::metatest {

class TCountingEngine;

class TCountingDevice : public QPaintDevice {
 public:
  explicit TCountingDevice(QSize size);
  ~TCountingDevice() override;
  QPaintEngine* paintEngine() const override;
  // The work counted so far, and the draws that touched the device.
  int64_t Counted() const;
  int64_t Draws() const;
  // The message of the count of work past the test-only limit, when a draw passed it (the drawing is
  // stopped then, and PlayCounted throws it).
  const std::string& Overrun() const;
  // The distinct images of the pattern brushes the draws were made with.
  int64_t Textures() const;
  // The clip regions set on its engine, and the spans of their tables, a span for each rectangle
  // on each row it covers, of the regions of more than one rectangle.
  int64_t ClipSets() const;
  int64_t ClipSpans() const;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  QSize size_;
  std::unique_ptr<TCountingEngine> engine_;
};

// A playback of the metafile over a counting device of `size`, under a test-only limit of `times`
// the playback's budget: whether it was drawn whole, the work charged, counted by the device, and
// done in all (the device's and what the player's own steps told: texts laid out, outlines made,
// clips combined, bitmaps decoded), the budget, and the draws made, and the clip regions set and
// their spans, and whether the drawing began (the file's price fit its budget). A count past the
// limit throws std::length_error from the playback, its message led by `what` (the file's name in a
// table of them).
struct TCounted {
  bool Whole = false, Drew = false;
  int64_t Charged = 0, Counted = 0, Done = 0, Budget = 0, Draws = 0, ClipSets = 0, ClipSpans = 0;
};
TCounted PlayCounted(const std::vector<uint8_t>& bytes, QSize size, double times = 2,
                     const char* what = nullptr);

}  // namespace rv::metatest
