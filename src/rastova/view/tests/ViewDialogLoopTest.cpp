// The dialogs of the image view library (the save-parameters previews, the memo editor's font and
// colour dialogs, the palette picker) never run their event loop while an operation of a view or
// component is open: asked from inside one they are refused or queued to run after it, so a delete
// asked there runs once, after the operation. A dialog that runs at the top level works on what
// stays valid when a delete asked before it frees the component or the layer meanwhile.
#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rastova/core/RVOperationScope.h"
#include "rastova/io/RastovaIO.h"
#include "rastova/view/RastovaPaletteDialog.h"
#include "rastova/view/previews/IOPreviews.h"
#include "rastova/view/text/RVTextControl.h"
#include "rastova/view/vector/tests/VectTestTools.h"

namespace rv::dialogloop {
namespace {

using namespace rv::vecttest;

// Counts how often the event dispatcher wakes or waits while an operation is open: any event loop
// run inside one (a dialog's exec, a processEvents) does so at least once.
class TLoopWatch {
 public:
  TLoopWatch() {
    QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
    const auto note = [this] {
      if (OperationOpen()) ++insideOperation_;
    };
    awake_ = QObject::connect(d, &QAbstractEventDispatcher::awake, note);
    block_ = QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, note);
  }
  ~TLoopWatch() {
    QObject::disconnect(awake_);
    QObject::disconnect(block_);
  }
  int32_t InsideOperation() const { return insideOperation_; }

 private:
  int32_t insideOperation_ = 0;
  QMetaObject::Connection awake_, block_;
};

// Answers every dialog that shows: once its own loop runs, Answer sets its choice and closes it
// (a previews dialog with OK, the others with accept). Counts the dialogs, and those shown while
// an operation was open.
class TDialogCloser : public QObject {
 public:
  TDialogCloser() { qApp->installEventFilter(this); }
  ~TDialogCloser() override { qApp->removeEventFilter(this); }
  int32_t Shown = 0, ShownInsideOperation = 0;
  std::function<void(QDialog&)> Answer;

  bool eventFilter(QObject* o, QEvent* e) override {
    auto* dialog = qobject_cast<QDialog*>(o);
    if (e->type() != QEvent::Show || !dialog) return false;
    ++Shown;
    if (OperationOpen()) ++ShownInsideOperation;
    QTimer::singleShot(0, dialog, [this, dialog] {
      if (auto* form = dynamic_cast<TfIOPreviews*>(dialog)) {
        form->Button1->click();
        return;
      }
      if (Answer) Answer(*dialog);
      dialog->accept();
    });
    return false;
  }
};

// Counts the deferred deletes an object receives.
struct TDeleteCount : QObject {
  int32_t Deletes = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::DeferredDelete) ++Deletes;
    return false;
  }
};

// A vector layer in a shown window with a memo being edited (its whole text selected), the
// view's own I/O component and a caller's one attached to it.
struct TRig : TVectInWindow {
  QPointer<TRastovaVect> View;
  QPointer<TRVTextControl> Memo;
  std::unique_ptr<TRastovaIO> IO = std::make_unique<TRastovaIO>();
  TDeleteCount ViewDeletes;
  TRig() : TVectInWindow(200, 200, 60, 40) {
    View = vect;
    parent.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QApplication::setActiveWindow(&parent);
    QCoreApplication::processEvents();
    vect->SetFocus();
    TRVVObjRecord m = Obj(*vect, rvkMEMO, 20, 20, 150, 120);
    m.Text = "Hello";
    m.FontLocked = false;  // the font and colour dialogs are on
    const int32_t memo = vect->AddNewObject(m);
    vect->UnSelAllObjects();
    vect->AddSelObject(memo);
    QTest::keyClick(vect, Qt::Key_F2);
    Memo = vect->MemoEdit.get();
    QTest::keyClick(Memo, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    IO->SetAttachedView(vect);
    vect->installEventFilter(&ViewDeletes);
    vect->GetIO()->SimplifiedParamsDialogs = false;
  }
  ~TRig() {
    IO.reset();
    delete View.data();
  }
};

void RunLater() {
  // Bounded: each round runs what the last one posted (a queued dialog, a delete asked again).
  for (int32_t i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

class DialogLoops : public viewtest::ViewLibraryTest {};

// What asks for a dialog from inside an operation, and the operation it is asked in.
struct TAskedInside {
  const char* what;
  std::function<void(TRig&)> ask;
  bool refused;  // DoPreviews says why it is refused, Execute answers false; the memo's keys queue
                 // their dialog
};

// DoPreviews refused, with why (not the answer false of a dialog the user cancelled).
void ExpectPreviewsRefused(TRastovaIO& io) {
  try {
    const bool answer = io.DoPreviews(1);
    ADD_FAILURE() << "DoPreviews inside an operation answered " << answer
                  << " (as a dialog closed by the user does) instead of saying why it was refused";
  } catch (const ERVRefused& e) {
    EXPECT_STREQ(e.what(), kDialogInOperation);
  }
}

const std::vector<TAskedInside>& AskedInside() {
  static const std::vector<TAskedInside> cases = {
      {"DoPreviews of the view's component", [](TRig& r) { ExpectPreviewsRefused(*r.View->GetIO()); }, true},
      {"DoPreviews of a caller's component", [](TRig& r) { ExpectPreviewsRefused(*r.IO); }, true},
      {"the memo's Ctrl+F (font dialog)",
       [](TRig& r) { QTest::keyClick(r.Memo, Qt::Key_F, Qt::ControlModifier); }, false},
      {"the memo's Ctrl+G (colour dialog)",
       [](TRig& r) { QTest::keyClick(r.Memo, Qt::Key_G, Qt::ControlModifier); }, false},
      {"the palette dialog",
       [](TRig& r) {
         TRastovaPaletteDialog d(&r.parent);
         const TRGB palette[2] = {{1, 2, 3}, {4, 5, 6}};
         d.SetPalette(palette, 2);
         EXPECT_FALSE(d.Execute());
       },
       true},
  };
  return cases;
}

// The operations a handler asks in: a view's zoom (its view-change handler), an acquisition
// hand-over to the caller's component (its handler runs in the component's operation), a load by
// the view's component and one by a component without a view (their progress handlers).
struct TOperation {
  const char* what;
  std::function<void(TRig&, std::function<void()>)> run;
};

const std::vector<TOperation>& Operations() {
  static const std::vector<TOperation> cases = {
      {"a view-change handler of a zoom",
       [](TRig& r, std::function<void()> handler) {
         r.View->FOnViewChange = [handler](TRastovaView*, int32_t) { handler(); };
         r.View->SetZoom(300);
         if (r.View) r.View->FOnViewChange = nullptr;
       }},
      {"an acquisition handler of the caller's component",
       [](TRig& r, std::function<void()> handler) {
         r.IO->OnAcquireBitmap = [handler](TRastovaIO&, TRVBitmap&, bool& handled) {
           handled = true;
           handler();
         };
         TRVBitmap acquired(8, 6, rv24RGB);
         TIOParamsVals params(nullptr);
         r.IO->ReceiveAcquiredBitmap(acquired, params);
         r.IO->OnAcquireBitmap = nullptr;
       }},
      {"a progress handler of a load by the view's component",
       [](TRig& r, std::function<void()> handler) {
         TMemoryStream bmp;
         {
           TRastovaIO writer;
           writer.GetAttachedRVBitmap()->Allocate(30, 20, rv24RGB);
           writer.SaveToStreamBMP(bmp);
         }
         bmp.SetPosition(0);
         r.View->GetIO()->OnProgress = [handler](TRastovaIO&, int32_t) { handler(); };
         r.View->GetIO()->LoadFromStreamBMP(bmp);
       }},
      {"the view's double-click handler (a window event)",
       [](TRig& r, std::function<void()> handler) {
         r.View->OnDblClick = [handler](platform::TControl*) { handler(); };
         // Beside the memo, which the view's own steps may close.
         QTest::mouseDClick(r.View.data(), Qt::LeftButton, Qt::NoModifier, QPoint(190, 190));
         if (r.View) r.View->OnDblClick = nullptr;
       }},
      {"a progress handler of a load by a component without a view",
       [](TRig&, std::function<void()> handler) {
         TMemoryStream bmp;
         TRastovaIO io;
         io.GetAttachedRVBitmap()->Allocate(30, 20, rv24RGB);
         io.SaveToStreamBMP(bmp);
         bmp.SetPosition(0);
         io.OnProgress = [handler](TRastovaIO&, int32_t) { handler(); };
         io.LoadFromStreamBMP(bmp);
       }},
  };
  return cases;
}

// A handler asks for the view (and with it its component and memo) to go later, then for a
// dialog. No event loop runs while the operation is open, the view is there when the operation
// returns and goes after it, receiving its delete once.
TEST_F(DialogLoops, ADialogAskedInsideAnOperationRunsNoLoopThereAndTheDeleteRunsOnceAfterIt) {
  for (const TOperation& op : Operations())
    for (const TAskedInside& c : AskedInside()) {
      SCOPED_TRACE(std::string(c.what) + " from " + op.what);
      TRig r;
      TDialogCloser closer;
      TLoopWatch loops;
      int32_t handled = 0;
      op.run(r, [&] {
        if (handled++) return;
        ASSERT_TRUE(OperationOpen());
        r.View->deleteLater();
        c.ask(r);
      });
      ASSERT_GE(handled, 1);
      EXPECT_EQ(loops.InsideOperation(), 0) << "an event loop ran inside the operation";
      EXPECT_EQ(closer.ShownInsideOperation, 0) << "a dialog was shown inside the operation";
      ASSERT_FALSE(r.View.isNull()) << "the view was freed inside the operation";
      RunLater();
      EXPECT_TRUE(r.View.isNull()) << "the view was not freed after the operation";
      EXPECT_EQ(r.ViewDeletes.Deletes, 1) << "the view's delete came " << r.ViewDeletes.Deletes << " times";
      // The memo went with the view before its queued dialog could run.
      EXPECT_EQ(closer.Shown, 0);
    }
}

// Without a delete, the memo's queued dialog runs once the operation has returned, and its choice
// reaches the selected text and the format of what is typed next. Keys sent from a handler of a
// component the view is not attached to reach the memo; from its own component's handler the view
// is read-only, so the key is refused whole and no dialog is shown, then or later.
TEST_F(DialogLoops, TheMemoDialogsQueuedInsideAnOperationRunAfterItAndApplyTheirChoice) {
  const QColor back(10, 200, 30);
  struct Case {
    const char* what;
    Qt::Key key;
    std::function<void(QDialog&)> answer;
    std::function<bool(const TRVCharFormat&)> applied;
  } cases[] = {
      {"Ctrl+F", Qt::Key_F,
       [](QDialog& d) {
         // 36 points: 48 pixels at 96 dpi.
         QFont f = static_cast<QFontDialog&>(d).currentFont();
         f.setPointSize(36);
         static_cast<QFontDialog&>(d).setCurrentFont(f);
       },
       [](const TRVCharFormat& f) { return f.FontHeight == -48; }},
      {"Ctrl+G", Qt::Key_G, [back](QDialog& d) { static_cast<QColorDialog&>(d).setCurrentColor(back); },
       [back](const TRVCharFormat& f) { return f.BackColor == int32_t(platform::FromQColor(back)); }},
  };
  for (const Case& c : cases)
    for (const bool attached : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (attached ? ", from the view's own component"
                                                   : ", from a component without a view"));
      TRig r;
      TDialogCloser closer;
      closer.Answer = c.answer;
      TLoopWatch loops;
      TRastovaIO lone;
      TRastovaIO& io = attached ? *r.IO : lone;
      // Keys sent from a handler of the component, which leaves the edit as it is.
      io.OnAcquireBitmap = [&](TRastovaIO&, TRVBitmap&, bool& handled) {
        handled = true;
        QTest::keyClick(r.Memo, c.key, Qt::ControlModifier);
      };
      TRVBitmap acquired(8, 6, rv24RGB);
      TIOParamsVals params(nullptr);
      io.ReceiveAcquiredBitmap(acquired, params);
      EXPECT_EQ(loops.InsideOperation(), 0) << "an event loop ran inside the operation";
      EXPECT_EQ(closer.Shown, 0) << "the dialog ran inside the operation";
      EXPECT_FALSE(c.applied(*r.Memo->FCurrentFormat));
      RunLater();
      EXPECT_EQ(closer.Shown, attached ? 0 : 1);
      EXPECT_EQ(c.applied(*r.Memo->FCurrentFormat), !attached)
          << (attached ? "a key refused inside the operation changed the memo"
                       : "the choice did not reach the memo");
      TRVCharFormat first;
      r.Memo->GetCharFormat(0, first);
      EXPECT_EQ(c.applied(first), !attached)
          << (attached ? "a key refused inside the operation changed the text"
                       : "the choice did not reach the selected text");
    }
}

// A delete asked before a dialog that runs at the top level frees the view, its component and its
// memo while the dialog is open (or before a queued one starts): nothing of them is touched
// afterwards, and the previews answer false, as nothing they chose reached a component.
TEST_F(DialogLoops, ADeleteAskedBeforeADialogFreesWhatItWasForWithoutItBeingTouched) {
  struct Case {
    const char* what;
    std::function<void(TRig&)> run;
  } cases[] = {
      {"OnDoPreviews asks the view's delete, the dialog runs",
       [](TRig& r) {
         TRastovaIO* io = r.View->GetIO();
         io->OnDoPreviews = [&r](TRastovaIO&, bool&) { r.View->deleteLater(); };
         EXPECT_FALSE(io->DoPreviews(1));
       }},
      {"OnIOPreview asks the view's delete, the dialog runs",
       [](TRig& r) {
         TRastovaIO* io = r.View->GetIO();
         io->OnIOPreview = [&r](TRastovaIO&, TfIOPreviews&) { r.View->deleteLater(); };
         EXPECT_FALSE(io->DoPreviews(1));
       }},
      {"OnDoPreviews asks a queued free of the caller's component",
       [](TRig& r) {
         r.IO->OnDoPreviews = [&r](TRastovaIO&, bool&) {
           QMetaObject::invokeMethod(&r.parent, [&r] { r.IO.reset(); }, Qt::QueuedConnection);
           r.View->deleteLater();
         };
         EXPECT_FALSE(r.IO->DoPreviews(1));
         EXPECT_EQ(r.IO, nullptr);
       }},
      {"the memo's cursor handler asks the view's delete, then Ctrl+G",
       [](TRig& r) {
         r.Memo->FOnCursorMoved = [&r](platform::TControl*) { r.View->deleteLater(); };
         QTest::mouseClick(r.Memo, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
         QTest::keyClick(r.Memo, Qt::Key_G, Qt::ControlModifier);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TRig r;
    TDialogCloser closer;
    TLoopWatch loops;
    c.run(r);
    RunLater();
    EXPECT_EQ(loops.InsideOperation(), 0) << "an event loop ran inside an operation";
    EXPECT_TRUE(r.View.isNull()) << "the view was not freed";
    EXPECT_EQ(r.ViewDeletes.Deletes, 1);
  }
}

}  // namespace
}  // namespace rv::dialogloop
