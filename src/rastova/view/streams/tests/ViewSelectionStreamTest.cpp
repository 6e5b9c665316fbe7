// Selection streams of masks without pixels: an empty stream read back leaves selections
// working, and a view without a picture writes one its reader, the saved-selection stack and
// the selection undo take back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rastova/core/RVStream.h"
#include "rastova/core/RastovaProc.h"
#include "rastova/view/core/RastovaView.h"
#include "rastova/view/tests/ViewTestTools.h"

namespace rv {
namespace {

class ViewSelectionStream : public viewtest::ViewLibraryTest {};

// A selection stream of a W x H mask of Bits bits per pixel with nothing selected and no points.
std::vector<uint8_t> EmptySelectionStream(int32_t w, int32_t h, int32_t bits) {
  std::vector<uint8_t> b;
  auto i32 = [&](int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
  };
  i32(w);
  i32(h);
  i32(0);                              // points
  for (int k = 0; k < 4; ++k) i32(0);  // polygon box
  b.push_back(0);                      // selected
  i32(0);                              // layer position
  i32(0);
  i32(bits);
  for (int32_t v : {TRVMask::kEmptyBox, TRVMask::kEmptyBox, 0, 0}) i32(v);
  b.push_back(0);  // full
  const int32_t rowLen = ((w * bits + 31) / 32) * 4;
  b.resize(b.size() + size_t(rowLen) * size_t(h), 0);
  return b;
}

// Selects a rectangle and tells whether the mask took it.
bool SelectionWorks(TRastovaView& v) {
  v.FSelectionBase = rvsbBitmap;
  v.SelectRectangle(2, 3, 6, 8, 0);
  return v.FSelected && v.FSelectionMask->IsPointInside(2, 3) && v.FSelectionMask->IsPointInside(5, 7) &&
         !v.FSelectionMask->IsPointInside(6, 8);
}

TEST_F(ViewSelectionStream, AStreamOfAMaskWithoutPixelsLeavesSelectionsWorking) {
  // Such a mask has no depth of its own; read back, it was kept as it was and never took the
  // picture's size again, so no later selection selected anything.
  struct Case {
    int32_t w, h, bits, mode;
  } const cases[] = {{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 8, 2}, {0, 5, 1, 1}, {7, 0, 8, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " x " << c.bits << ", mode " << c.mode);
    viewtest::TViewInWindow w{64, 48};
    w.SetPicture(40, 30);
    TRastovaView& v = *w.view;
    ASSERT_TRUE(SelectionWorks(v));
    std::vector<uint8_t> bytes = EmptySelectionStream(c.w, c.h, c.bits);
    TRVMemStream s(bytes.data(), int64_t(bytes.size()));
    ASSERT_TRUE(v.LoadSelectionFromStream(s, c.mode));
    EXPECT_FALSE(v.FSelected);
    EXPECT_EQ(v.FSelectionMask->Width(), 40);
    EXPECT_EQ(v.FSelectionMask->Height(), 30);
    EXPECT_EQ(v.FSelectionMask->BitsPerPixel(), c.bits);
    EXPECT_TRUE(SelectionWorks(v));
  }
}

TEST_F(ViewSelectionStream, AViewWithoutAPictureTakesItsOwnSelectionBack) {
  // Its mask has no pixels and so no depth: it wrote a depth of 0, which its reader refuses, so
  // restoring the selection and undoing a selection step threw.
  viewtest::TViewInWindow w{64, 48};
  TRastovaView& v = *w.view;
  ASSERT_EQ(v.GetRVBitmap()->GetWidth(), 0);

  TMemoryStream stream;
  v.SaveSelectionToStream(stream);
  stream.SetPosition(0);
  EXPECT_TRUE(v.LoadSelectionFromStream(stream, 0));

  v.SaveSelection();
  bool restored = false;
  EXPECT_NO_THROW(restored = v.RestoreSelection(true, 1));
  EXPECT_TRUE(restored);
  EXPECT_TRUE(v.FSavedSelections.empty());

  TRastovaProc& proc = *v.GetProc();
  proc.UndoLocation = rvInMemory;
  proc.SaveUndo(rvuSelection);
  ASSERT_TRUE(proc.GetCanUndo());
  EXPECT_NO_THROW(proc.Undo(false));
  EXPECT_FALSE(v.FSelected);

  // A picture comes: selections work on it.
  w.SetPicture(40, 30);
  EXPECT_TRUE(SelectionWorks(v));
}

}  // namespace
}  // namespace rv
