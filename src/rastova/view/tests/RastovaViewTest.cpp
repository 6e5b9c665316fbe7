// The image view's fields, properties, locks, on-demand objects and image operations.
#include <gtest/gtest.h>

#include <QWidget>

#include "rastova/view/core/RastovaView.h"
#include "rastova/view/tests/ViewTestTools.h"

using namespace rv;
using RastovaView = rv::viewtest::ViewLibraryTest;

// A view made with a parent starts at 105 x 105 pixels, at zoom 100 with an inverse zoom of 1, and
// with one locked layer whose bitmap is the view's own picture.
TEST_F(RastovaView, DefaultsAfterConstruction) {
  QWidget parent;
  auto* v = new TRastovaView(&parent);
  EXPECT_EQ(v->width(), 105);
  EXPECT_EQ(v->height(), 105);
  EXPECT_EQ(v->FZoomX, 100.0);
  EXPECT_EQ(v->FInvZoomY, 1.0);
  EXPECT_EQ(v->ReadCursor(), 1785);
  EXPECT_EQ(v->ScrollBars(), ssBoth);
  EXPECT_EQ(v->Background(), platform::clBtnFace);
  EXPECT_TRUE(v->LegacyBitmap());
  ASSERT_NE(v->GetBitmap(), nullptr);
  EXPECT_EQ(v->GetLayersCount(), 1);
  EXPECT_TRUE(v->GetLayer(0)->Locked);
  EXPECT_FALSE(v->GetLayer(0)->ShowBox);
  EXPECT_EQ(v->GetLayer(0)->Bitmap, v->GetRVBitmap());
  EXPECT_EQ(v->BackBuffer()->GetWidth(), 10);
  EXPECT_EQ(v->BackBuffer()->GetLocation(), rvTBitmap);
  EXPECT_NE(v->FSelectionPolygon, nullptr);
  EXPECT_NE(v->FSelectionMask, nullptr);
  viewtest::FillPicture(*v->GetRVBitmap(), 7, 3);
  // The selection mask's size is checked only after Update: for the 7 x 3 picture it is 7 wide at
  // 1 bit per pixel.
  v->Update();
  EXPECT_EQ(v->FSelectionMask->BitsPerPixel(), 1);
  EXPECT_EQ(v->FSelectionMask->Width(), 7);
  EXPECT_TRUE(v->FHasOwner);
  EXPECT_NE(v->AnimTimer(), nullptr);
  EXPECT_EQ(v->RastovaVersion(), "3.1.2");
}

// Without an owner the view measures 50 x 50, and neither animating selections nor painting
// creates the animation timer, while the cursor change stays pending.
TEST_F(RastovaView, AViewWithoutOwnerHasFiftyPixelsAndNoTimer) {
  TRastovaView v;
  EXPECT_FALSE(v.FHasOwner);
  EXPECT_EQ(v.GetViewWidth(), 50);
  EXPECT_EQ(v.GetViewHeight(), 50);
  v.AnimateSelections(&v, false);
  v.PaintControl();
  EXPECT_EQ(v.AnimTimer(), nullptr);
  EXPECT_TRUE(v.FCursorPending);
}

TEST_F(RastovaView, SetBoundsPlacesTheControlAndKeepsItsImage) {
  QWidget parent;
  auto* v = new TRastovaView(&parent);
  viewtest::FillPicture(*v->GetRVBitmap(), 7, 3);
  v->SetBounds(10, 20, 300, 200);
  EXPECT_EQ(v->geometry(), QRect(10, 20, 300, 200));
  EXPECT_EQ(v->GetRVBitmap()->GetWidth(), 7);
  v->SetBounds(0, 0, -5, 40);  // no negative sizes
  EXPECT_EQ(v->width(), 0);
}

// A picture counts as empty at 0 x 0 and at 1 x 1, but not once either side exceeds 1, as 1 x 5
// and 5 x 1 show.
TEST_F(RastovaView, IsEmptyBySize) {
  struct Case {
    int32_t w, h;
    bool empty;
  } cases[] = {{0, 0, true}, {1, 1, true}, {1, 5, false}, {5, 1, false}, {2, 2, false}};
  TRastovaView v;
  for (const Case& c : cases) {
    // A zero width frees the picture instead of allocating a 0 x 0 one.
    if (c.w == 0)
      v.GetRVBitmap()->FreeImage(true);
    else
      v.GetRVBitmap()->Allocate(c.w, c.h, rv24RGB);
    EXPECT_EQ(v.IsEmpty(), c.empty) << c.w << " x " << c.h;
  }
}

// Each unlock returns the count left and never goes below 0: two LockPaint calls and one
// UnlockPaintNoRefresh return 1, then UnlockPaint returns 0 and refreshes.
TEST_F(RastovaView, LocksCountAndNeverGoBelowZero) {
  TRastovaView v;
  EXPECT_EQ(v.UnlockPaintNoRefresh(), 0);
  // The dirty flag is cleared first, so that only UnlockPaint can set it again.
  v.FBackBufferDirty = false;
  // Unlocking without a lock leaves 0 and updates.
  EXPECT_EQ(v.UnlockPaint(), 0);
  EXPECT_TRUE(v.FBackBufferDirty);
  v.LockPaint();
  v.LockPaint();
  EXPECT_EQ(v.UnlockPaintNoRefresh(), 1);
  v.FBackBufferDirty = false;
  EXPECT_EQ(v.UnlockPaint(), 0);
  EXPECT_TRUE(v.FBackBufferDirty);
  v.UnlockUpdateNoRefresh();
  EXPECT_EQ(v.UpdateLockCount(), 0);
  // Update does nothing inside the update lock; UnlockUpdate brings it up to date.
  v.LockUpdate();
  v.FBackBufferDirty = false;
  v.Update();
  EXPECT_FALSE(v.FBackBufferDirty);
  v.UnlockUpdate();
  EXPECT_TRUE(v.FBackBufferDirty);
  EXPECT_EQ(v.UpdateLockCount(), 0);
}

// WriteMouseInteract keeps only the items that fit together. For example, {miSelect, miScroll}
// stores miScroll, {miRotateLayers, miResizeLayers, miMovingScroll} drops the resize, and
// {miMoveLayers, miResizeLayers} keeps both.
TEST_F(RastovaView, MouseInteractKeepsCompatibleItems) {
  const auto S = [](std::initializer_list<TRVMouseInteractItems> i) { return MouseInteractOf(i); };
  struct Case {
    TRVMouseInteract current, value, stored;
  } cases[] = {
      {0, S({miSelect, miScroll}), S({miScroll})},
      {S({miScroll}), S({miZoom, miScroll}), S({miZoom, miScroll})},
      {S({miSelect}), S({miMoveLayers, miSelect}), S({miMoveLayers})},
      {0, S({miSelectPolygon, miZoom}), S({miSelectPolygon})},
      {0, S({miZoom, miSelectMagicWand}), S({miZoom})},
      {0, S({miSelectMagicWand, miMovingScroll, miScroll}), S({miScroll, miMovingScroll})},
      {0, S({miRotateLayers, miResizeLayers, miMovingScroll}), S({miRotateLayers, miMovingScroll})},
      {0, S({miMoveLayers, miResizeLayers}), S({miMoveLayers, miResizeLayers})},
      {0, S({miResizeLayers, miSelectMagicWand}), S({miSelectMagicWand})},
      {S({miZoom}), S({miZoom, miMovingScroll}), S({miZoom, miMovingScroll})},
  };
  for (const Case& c : cases) {
    TRastovaView v;
    v.FMouseInteract = c.current;
    v.WriteMouseInteract(c.value);
    EXPECT_EQ(v.MouseInteract(), c.stored) << c.current << " <- " << c.value;
  }
}

// Writing rfNone, the filter already in use, only replaces the saved filter and leaves the back
// buffer clean. A different filter is stored and makes the back buffer dirty.
TEST_F(RastovaView, ZoomFilterOfTheSameValueOnlyStoresTheSavedFilter) {
  TRastovaView v;
  v.FSavedZoomFilter = rfLanczos3;
  v.FBackBufferDirty = false;
  v.WriteZoomFilter(rfNone);
  EXPECT_EQ(v.FSavedZoomFilter, rfNone);
  EXPECT_FALSE(v.FBackBufferDirty);
  v.WriteZoomFilter(rfLinear);
  EXPECT_EQ(v.ZoomFilter(), rfLinear);
  EXPECT_TRUE(v.FBackBufferDirty);
}

// GetIO and GetProc create their component on the first call and return the same one afterwards,
// attached to the view. Each handler written on the view reaches both components, whether it is
// set before or after they exist: progress 40 comes from the I/O component and 70 from the
// processor.
TEST_F(RastovaView, ComponentsMadeOnDemandAreAttachedAndPassEvents) {
  TRastovaView v;
  int progress = -1, finished = 0;
  v.WriteOnProgress([&](TRastovaView* s, int32_t per) { progress = s == &v ? per : -2; });
  TRastovaIO* io = v.GetIO();
  EXPECT_EQ(io, v.GetIO());
  EXPECT_EQ(io->GetAttachedView(), static_cast<TRVIOView*>(&v));
  ASSERT_TRUE(io->OnProgress);
  io->OnProgress.FireIn(io, *io, 40);
  EXPECT_EQ(progress, 40);
  TRastovaProc* proc = v.GetProc();
  EXPECT_EQ(proc->GetAttachedRastova(), static_cast<IRVProcView*>(&v));
  EXPECT_EQ(proc->GetBitmap(), v.GetRVBitmap());
  ASSERT_TRUE(proc->OnProgress);
  proc->OnProgress.FireIn(proc, proc, 70);
  EXPECT_EQ(progress, 70);
  // A handler set later reaches both.
  v.WriteOnFinishWork([&](TRastovaView*) { ++finished; });
  ASSERT_TRUE(io->OnFinishWork);
  io->OnFinishWork.FireIn(io, *io);
  proc->OnFinishWork.FireIn(proc, proc);
  EXPECT_EQ(finished, 2);
}

// Turning LegacyBitmap off removes the TBitmap and moves storage away from rvTBitmap. Turning it
// back on rebuilds a 6-pixel-wide TBitmap with the pixels kept. Each switch fires the bitmap
// change handler once, so it fires twice in all.
TEST_F(RastovaView, LegacyBitmapSwitchesStorage) {
  TRastovaView v;
  viewtest::FillPicture(*v.GetRVBitmap(), 6, 4);
  int changes = 0;
  v.AddBitmapChangeHandler([&](bool destroying) {
    if (!destroying) ++changes;  // the counter is gone when the view is destroyed
  });
  v.WriteLegacyBitmap(false);
  EXPECT_EQ(v.GetBitmap(), nullptr);
  EXPECT_NE(v.GetRVBitmap()->GetLocation(), rvTBitmap);
  v.WriteLegacyBitmap(true);
  ASSERT_NE(v.GetBitmap(), nullptr);
  EXPECT_EQ(v.GetBitmap()->Width(), 6);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(v.GetRVBitmap()->GetPixels_rv24RGB(5, 3) == viewtest::PictureColour(5, 3));
}

// Assign copies the 5-wide picture and fires OnImageChange once. Blank then fills with the
// background and drops alpha: background 0x00336699 reads back as r 0x99 and b 0x33, so its low
// byte is red.
TEST_F(RastovaView, BlankClearAndAssign) {
  TRastovaView a, b;
  viewtest::FillPicture(*a.GetRVBitmap(), 5, 3);
  a.GetRVBitmap()->AlphaBitmap();
  int changed = 0;
  b.FOnImageChange = [&](TRastovaView*) { ++changed; };
  b.Assign(&a);
  EXPECT_EQ(b.GetRVBitmap()->GetWidth(), 5);
  EXPECT_EQ(changed, 1);
  a.WriteBackground(0x00336699);
  a.Blank();
  EXPECT_FALSE(a.HasAlphaChannel());
  const TRGB p = a.GetRVBitmap()->GetPixels_rv24RGB(4, 2);
  EXPECT_EQ(p.r, 0x99);
  EXPECT_EQ(p.b, 0x33);
  // Clear leaves a 1-pixel-wide picture, which IsEmpty counts as empty, as in the 1 x 1 case.
  a.Clear();
  EXPECT_EQ(a.GetRVBitmap()->GetWidth(), 1);
  EXPECT_TRUE(a.IsEmpty());
}
