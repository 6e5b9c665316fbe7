// Every handler of the image view library is a TRVHandler, which runs only inside an operation of
// its view: the list of handlers (RVViewHandlers.h) is the one the headers declare, and the calls
// that once ran a handler straight (the editors' keys, the memo's cursor, the ruler's measure, the
// preview and acquisition hand-offs of the I/O component) run it inside the scope now.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rastova/view/core/RVViewHandlers.h"
#include "rastova/view/tests/HeaderParse.h"
#include "rastova/view/text/RVEdit.h"
#include "rastova/view/vector/tests/VectTestTools.h"

namespace rv::handlerscope {
namespace {

using namespace rv::vecttest;

class ViewHandlers : public viewtest::ViewLibraryTest {};

// The handler members the headers of the library and of the control it derives from declare:
// every member of the class whose type is a handler type (TRVHandler, common::THandler) or an
// alias of one, as "Class::Member".
std::set<std::string> DeclaredHandlers() {
  const std::pair<const char*, const char*> headers[] = {
      {"rastova/view/core/RastovaView.h", "TRastovaView"},
      {"rastova/view/core/RVView.h", "TRVView"},
      {"rastova/view/vector/RastovaVect.h", "TRastovaVect"},
      {"rastova/view/text/RVTextControl.h", "TRVTextControl"},
      {"rastova/view/transitions/RVTransitionEffects.h", "TRVTransitionEffects"},
      {"rastova/io/RastovaIO.h", "TRastovaIO"},
      {"rastova/core/RastovaProc.h", "TRastovaProc"},
      {"platform/ui/Control.h", "TControl"},
      {"platform/ui/Control.h", "TCustomControl"},
  };
  std::set<std::string> found;
  for (const auto& [path, cls] : headers) {
    std::string text = viewtest::ReadSource(path);
    EXPECT_FALSE(text.empty()) << path << " was not read";
    // Comments may name handlers; they declare none.
    text = std::regex_replace(text, std::regex("//[^\n]*"), "");
    // The aliases of handler types, and aliases of those.
    std::set<std::string> aliases;
    const std::regex direct(R"(using\s+(\w+)\s*=\s*(?:TRVHandler|common::THandler)<)");
    for (std::sregex_iterator i(text.begin(), text.end(), direct), e; i != e; ++i) aliases.insert((*i)[1]);
    const std::regex alias(R"(using\s+(\w+)\s*=\s*(\w+)\s*;)");
    for (bool grew = true; grew;) {
      grew = false;
      for (std::sregex_iterator i(text.begin(), text.end(), alias), e; i != e; ++i)
        if (aliases.count((*i)[2]) && aliases.insert((*i)[1]).second) grew = true;
    }
    // Members of the class: a handler type, then one or more names, then the semicolon (a
    // declaration with parentheses is a function or a parameter, not a member).
    const std::string body = viewtest::ClassBody(text, cls);
    EXPECT_FALSE(body.empty()) << cls << " was not found in " << path;
    std::string types = "(?:TRVHandler|common::THandler)<[^;{}()]*\\([^;{}]*\\)>";
    for (const std::string& a : aliases) types += "|\\b" + a;
    const std::regex member("(?:" + types + R"()\s+(\w+(?:\s*,\s*\w+)*)\s*;)");
    for (std::sregex_iterator i(body.begin(), body.end(), member), e; i != e; ++i) {
      std::stringstream names((*i)[1].str());
      std::string name;
      while (std::getline(names, name, ',')) {
        name = std::regex_replace(name, std::regex(R"(\s+)"), "");
        // The platform's classes are named as the list names them, with their namespace.
        const std::string prefix = std::string(path).rfind("platform/", 0) == 0 ? "platform::" : "";
        found.insert(prefix + cls + "::" + name);
      }
    }
  }
  return found;
}

TEST_F(ViewHandlers, TheListNamesEveryHandlerTheHeadersDeclare) {
  std::set<std::string> listed;
#define RV_LISTED(Class, Member) listed.insert(#Class "::" #Member);
  RV_VIEW_HANDLERS(RV_LISTED)
#undef RV_LISTED
  std::set<std::string> declared = DeclaredHandlers();
  // The bitmap-change registrations are armed through AddBitmapChangeHandler.
  declared.erase("TRVView::Handler");
  // The list cannot name a member that does not exist (it would not compile); a member it does
  // not name is a handler no test arms.
  EXPECT_GT(declared.size(), 50u);
  for (const std::string& d : declared)
    EXPECT_TRUE(listed.count(d)) << d << " is a handler the list (RV_VIEW_HANDLERS) does not name";
  for (const std::string& l : listed)
    EXPECT_TRUE(declared.count(l)) << l << " is listed, but the parse of the headers did not find it";
}

// A vector layer in a shown window, with a text, a memo and a ruler, and a caller's I/O
// component attached to it.
struct TRig : TVectInWindow {
  int32_t Text = -1, Memo = -1;
  TRastovaIO IO;
  TRig() : TVectInWindow(200, 200, 150, 150) {
    parent.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QApplication::setActiveWindow(&parent);
    QCoreApplication::processEvents();
    vect->SetFocus();
    TRVVObjRecord t = Obj(*vect, rvkTEXT, 10, 20, 60, 40);
    t.Text = "Hello";
    Text = vect->AddNewObject(t);
    Memo = vect->AddNewObject(Obj(*vect, rvkMEMO, 20, 60, 100, 110));
    vect->AddNewObject(Obj(*vect, rvkRULER, 5, 120, 120, 140));
    vect->LayersAdd();
    vect->SetCurrentLayer(0);
    IO.SetAttachedView(vect);
  }
  void Edit(int32_t h) {
    vect->UnSelAllObjects();
    vect->AddSelObject(h);
    QTest::keyClick(vect, Qt::Key_F2);
  }
};

// What one of the calls that ran its handler straight before needs: the handler to arm (told what
// to do when it fires) and the work that makes it fire.
struct TUnscoped {
  const char* what;
  std::function<void(TRig&, std::function<void()>)> arm;
  std::function<void(TRig&)> run;
};

const std::vector<TUnscoped>& UnscopedBefore() {
  static const std::vector<TUnscoped> cases = {
      {"OnTextKeyDown of the one-line editor",
       [](TRig& r, std::function<void()> act) {
         r.vect->OnTextKeyDown = [act](QWidget*, uint16_t&, platform::TShiftState) { act(); };
       },
       [](TRig& r) {
         r.Edit(r.Text);
         QTest::keyClick(r.vect->TextEdit.get(), Qt::Key_A);
       }},
      {"OnTextKeyDown of the memo editor",
       [](TRig& r, std::function<void()> act) {
         r.vect->OnTextKeyDown = [act](QWidget*, uint16_t&, platform::TShiftState) { act(); };
       },
       [](TRig& r) {
         r.Edit(r.Memo);
         QTest::keyClick(r.vect->MemoEdit.get(), Qt::Key_A);
       }},
      {"OnTextEditCursorMoved of the memo editor",
       [](TRig& r, std::function<void()> act) {
         r.vect->WriteOnTextEditCursorMoved([act](platform::TControl*) { act(); });
       },
       [](TRig& r) {
         r.Edit(r.Memo);
         QTest::mouseClick(r.vect->MemoEdit.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
       }},
      {"OnPresentMeasure of a ruler drawn by CopyObjectsToBack",
       [](TRig& r, std::function<void()> act) {
         r.vect->OnPresentMeasure = [act](TRastovaVect*, std::string&, double, TRVVValType) { act(); };
       },
       [](TRig& r) { r.vect->CopyObjectsToBack(false); }},
      {"OnDoPreviews of the I/O component",
       [](TRig& r, std::function<void()> act) {
         r.IO.OnDoPreviews = [act](TRastovaIO&, bool& handled) {
           handled = true;
           act();
         };
       },
       [](TRig& r) { r.IO.DoPreviews(1); }},
      {"OnAcquireBitmap of the I/O component",
       [](TRig& r, std::function<void()> act) {
         r.IO.OnAcquireBitmap = [act](TRastovaIO&, TRVBitmap&, bool& handled) {
           handled = true;
           act();
         };
       },
       [](TRig& r) {
         TRVBitmap acquired;
         viewtest::FillPicture(acquired, 8, 6);
         TIOParamsVals params(nullptr);
         r.IO.ReceiveAcquiredBitmap(acquired, params);
       }},
  };
  return cases;
}

// Each handler runs inside an operation of the view: the layers cannot be removed or cleared
// from it (refused, nothing changed).
TEST_F(ViewHandlers, TheCallsThatOnceRanHandlersStraightRunThemInsideTheScope) {
  for (const TUnscoped& c : UnscopedBefore()) {
    SCOPED_TRACE(c.what);
    TRig r;
    TRastovaVect& v = *r.vect;
    int32_t fired = 0;
    bool inside = true, refused = true;
    c.arm(r, [&] {
      if (fired++) return;
      inside = v.InOperation();
      const int32_t layers = v.GetLayersCount();
      refused = !v.LayersRemove(0) && !v.LayersClear() && v.GetLayersCount() == layers;
    });
    c.run(r);
    ASSERT_GT(fired, 0) << c.what << ": the handler did not run";
    EXPECT_TRUE(inside) << c.what << ": the handler ran outside an operation of the view";
    EXPECT_TRUE(refused) << c.what << ": a layer change from the handler was let through";
  }
}

// A handler that frees the view there stops with the rule before anything is freed.
TEST_F(ViewHandlers, FreeingTheViewFromThemStopsWithTheRule) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TUnscoped& c : UnscopedBefore()) {
    EXPECT_DEATH(
        {
          TRig r;
          QPointer<TRastovaVect> view = r.vect;
          c.arm(r, [view] { delete view.data(); });
          c.run(r);
        },
        "must not be freed while an operation of the view runs")
        << c.what;
  }
}

}  // namespace
}  // namespace rv::handlerscope
