// Typed characters (the key event's text and input-method commits), keys kept from the focus
// chain, the clipboard's blocks with plain text, the one-line edit and the font and colour dialogs.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QColorDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <string>

#include "UiTestApp.h"
#include "platform/ui/Control.h"
#include "platform/ui/Edit.h"
#include "platform/ui/FontColorDialogs.h"
#include "platform/ui/Keys.h"
#include "platform/ui/ShortCut.h"
#include "platform/ui/SystemClipboard.h"

using namespace platform;
using platform::test::App;

namespace {

// A control that keeps Tab (and records what it was asked) and logs what it is typed.
class TypingControl : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // The answer WantSpecialKey gives for every key it is asked about; the Tab test turns it on.
  bool keepTab = false;
  // The characters KeyPress received, in order.
  std::u32string typed;
  // The key codes KeyDown saw, and the keys WantSpecialKey was asked about.
  std::vector<uint16_t> downs, asked;

 protected:
  // Logs the character and then clears it to 0, the same way SwallowingEdit drops Tab below.
  void KeyPress(char32_t& key) override {
    typed.push_back(key);
    key = 0;
  }
  // Passes on to the base class after logging, so the base handling of the key still runs.
  void KeyDown(uint16_t& key, TShiftState shift) override {
    downs.push_back(key);
    TCustomControl::KeyDown(key, shift);
  }
  // Logs the question and answers keepTab for any key.
  bool WantSpecialKey(uint16_t key, TShiftState) override {
    asked.push_back(key);
    return keepTab;
  }
};

// As a base class, this is built before TypingWindow's QWidget member, so App() has made the
// QApplication before any widget exists.
struct TypingApp {
  TypingApp() { App(); }
};

struct TypingWindow : TypingApp {
  QWidget window;
  TypingControl* control;
  QWidget* next;
  // Puts a second focusable widget beside the control so that a Tab the control does not keep has
  // somewhere to go. The window is then shown and activated before the control takes focus.
  TypingWindow() {
    control = new TypingControl(&window);
    control->setGeometry(0, 0, 50, 30);
    control->SetClickFocus(true);
    control->setFocusPolicy(Qt::StrongFocus);
    next = new QWidget(&window);
    next->setFocusPolicy(Qt::StrongFocus);
    next->setGeometry(60, 0, 20, 20);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    control->SetFocus();
  }
};

}  // namespace

TEST(TypedText, KeyTextAndInputMethodCommitsComeAsCharactersAfterTheKeyDown) {
  TypingWindow w;
  // typed keeps the letters' case, while downs holds the upper-case key codes.
  QTest::keyClicks(w.control, "aZ1");
  EXPECT_EQ(w.control->typed, U"aZ1");
  EXPECT_EQ(w.control->downs, (std::vector<uint16_t>{'A', 'Z', '1'}));
  // A character without a virtual-key code still types.
  w.control->typed.clear();
  // Key code 0 with text: a character with no virtual-key code.
  QKeyEvent omega(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(0x3A9)));
  QCoreApplication::sendEvent(w.control, &omega);
  EXPECT_EQ(w.control->typed, U"\u03A9");
  // Enter, Backspace and Escape type their control codes; Delete types nothing.
  w.control->typed.clear();
  QTest::keyClick(w.control, Qt::Key_Return);
  QTest::keyClick(w.control, Qt::Key_Backspace);
  QTest::keyClick(w.control, Qt::Key_Delete);
  // Delete types no character, so only the codes for Enter and Backspace arrive.
  EXPECT_EQ(w.control->typed, U"\r\b");
  // A dead key's composed character comes from the input method.
  w.control->typed.clear();
  // The commit string arrives through KeyPress, like typed text.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("é"));
  QCoreApplication::sendEvent(w.control, &commit);
  EXPECT_EQ(w.control->typed, U"é");
}

TEST(TypedText, CtrlTypesNothingButAltGrDoes) {
  TypingWindow w;
  // Ctrl+A carries text \x01 but types nothing, though KeyDown still sees 'A'.
  QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
  QCoreApplication::sendEvent(w.control, &ctrlA);
  EXPECT_TRUE(w.control->typed.empty());
  EXPECT_EQ(w.control->downs.back(), 'A');
  // Ctrl+Alt, as AltGr arrives, and the group-switch modifier both type their text.
  QKeyEvent altGr(QEvent::KeyPress, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier, QString(QChar(0x20AC)));
  QCoreApplication::sendEvent(w.control, &altGr);
  QKeyEvent groupSwitch(QEvent::KeyPress, Qt::Key_Q, Qt::GroupSwitchModifier, QStringLiteral("@"));
  QCoreApplication::sendEvent(w.control, &groupSwitch);
  EXPECT_EQ(w.control->typed, U"\u20AC@");
}

TEST(TypedText, TabStaysWithAControlThatWantsIt) {
  TypingWindow w;
  // keepTab is false, so Tab moves focus to next.
  QTest::keyClick(w.control, Qt::Key_Tab);
  EXPECT_TRUE(w.next->hasFocus()) << "a control that does not want Tab gives the focus on";
  w.control->SetFocus();
  w.control->keepTab = true;
  w.control->downs.clear();
  w.control->typed.clear();
  QTest::keyClick(w.control, Qt::Key_Tab);
  EXPECT_TRUE(w.control->hasFocus());
  // A kept Tab arrives both as a KeyDown with VK_TAB and as a '\t' character.
  EXPECT_EQ(w.control->downs, std::vector<uint16_t>{VK_TAB});
  EXPECT_EQ(w.control->typed, U"\t");
  // Page and arrow keys are asked too; letters are not.
  w.control->asked.clear();
  QTest::keyClick(w.control, Qt::Key_Left);
  QTest::keyClick(w.control, Qt::Key_PageDown);
  QTest::keyClick(w.control, Qt::Key_B);
  // Left and PageDown (VK_NEXT) are asked about; B is not.
  EXPECT_EQ(w.control->asked, (std::vector<uint16_t>{VK_LEFT, VK_NEXT}));
}

// ShortCut ORs the modifier flags onto the key code and ignores mouse-button state such as ssLeft.
// A code above one byte gives scNone.
TEST(TypedText, ShortCutsCombineKeyAndModifiers) {
  EXPECT_EQ(ShortCut('L', ssCtrl), scCtrl | 'L');
  EXPECT_EQ(ShortCut(VK_F1, ssShift | ssCtrl), scShift | scCtrl | VK_F1);
  EXPECT_EQ(ShortCut('A', TShiftState(ssAlt) | ssLeft), scAlt | 'A');  // buttons are not part of it
  EXPECT_EQ(ShortCut(0x100, ssCtrl), scNone);
}

TEST(SystemClipboard, BlocksAndPlainTextGoTogetherAndTextComesBack) {
  App();
  ASSERT_TRUE(OpenClipboardRetry());
  TSystemClipboard& clipboard = Clipboard();
  // Clipboard() returns the same object on every call.
  EXPECT_EQ(&clipboard, &Clipboard());
  const TClipboardFormat memo = clipboard.RegisterFormat("TYPED TEST");
  const std::u16string text = u"a\r\nb\u00E9";
  // One Put places the registered block and the text together.
  clipboard.Put({{memo, {1, 0, 2}}, {0, {9}}}, &text);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(clipboard.GetBytes(memo, bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 2}));
  std::u16string back;
  ASSERT_TRUE(clipboard.HasText());
  ASSERT_TRUE(clipboard.GetText(back));
  EXPECT_EQ(back, text);
  // The text is also visible through Qt's own clipboard, with its CRLF intact.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf16(text.data(), text.size()));
  // Without text only the block is there; another program's text is read as it stands.
  clipboard.Put({{memo, {7}}}, nullptr);
  EXPECT_FALSE(clipboard.HasText());
  EXPECT_FALSE(clipboard.GetText(back));
  // A failed GetText empties its output.
  EXPECT_TRUE(back.empty());
  // Text set from outside replaces the whole clipboard: the block is gone and the CRLF is read as
  // it stands.
  QGuiApplication::clipboard()->setText(QStringLiteral("x\r\ny"));
  EXPECT_FALSE(clipboard.HasFormat(memo));
  ASSERT_TRUE(clipboard.GetText(back));
  EXPECT_EQ(back, u"x\r\ny");
}

namespace {

// Keeps Tab, because WantSpecialKey is true only for VK_TAB. KeyPress then zeroes Tab and turns
// 'x' into 'y'.
class SwallowingEdit : public TEdit {
 public:
  using TEdit::TEdit;

 protected:
  bool WantSpecialKey(uint16_t key, TShiftState) override { return key == VK_TAB; }
  void KeyPress(char32_t& key) override {
    if (key == U'\t') key = 0;
    if (key == U'x') key = U'y';
  }
};

}  // namespace

TEST(Edit, KeepsTabAndTakesWhatKeyPressLeaves) {
  App();
  QWidget window;
  auto* edit = new SwallowingEdit(&window);
  auto* next = new QLineEdit(&window);
  next->move(0, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QApplication::setActiveWindow(&window);
  edit->setFocus();
  QTest::keyClicks(edit, "ab");
  QTest::keyClick(edit, Qt::Key_Tab);
  QTest::keyClicks(edit, "x");
  // The zeroed Tab adds nothing and the remapped x is inserted as y, so the Edit inserts whatever
  // KeyPress leaves.
  EXPECT_EQ(edit->Text(), "aby");
  EXPECT_TRUE(edit->hasFocus());
  // SetText takes UTF-8 bytes.
  edit->SetText("\xC3\xA9t\xC3\xA9");
  EXPECT_EQ(edit->text(), QString::fromUtf8("été"));
}

TEST(FontColorDialogs, ChoicesComeBackOnlyOnOk) {
  App();
  QWidget owner;
  // Schedules a zero-delay timer that runs inside the dialog's modal loop. It finds the active
  // modal dialog, lets `set` change it, then accepts or rejects. It has to be called before the
  // Execute call, which blocks.
  auto answer = [](bool ok, std::function<void(QDialog*)> set) {
    QTimer::singleShot(0, [=] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      set(dialog);
      ok ? dialog->accept() : dialog->reject();
    });
  };
  TFont font;
  font.Name = "Arial";
  font.SetHeight(-13);
  font.Color = clRed;
  answer(false, [](QDialog*) {});
  // Cancel returns false and leaves the font untouched.
  EXPECT_FALSE(ExecuteFontDialog(&owner, font));
  EXPECT_EQ(font.Name, "Arial");
  // A face whose bold italic the tests' fonts hold (fonts-liberation).
  answer(true, [](QDialog* d) {
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPixelSize(20);
    f.setBold(true);
    f.setItalic(true);
    static_cast<QFontDialog*>(d)->setCurrentFont(f);
  });
  ASSERT_TRUE(ExecuteFontDialog(&owner, font));
  EXPECT_EQ(font.Name, "Liberation Serif");
  // The height is negative for a pixel size: 20 px chosen in the dialog reads back as about -20.
  EXPECT_LT(font.Height(), 0);
  EXPECT_NEAR(-font.Height(), 20, 2);
  EXPECT_TRUE(font.Style.Bold);
  EXPECT_TRUE(font.Style.Italic);
  EXPECT_FALSE(font.Style.Underline);
  // The dialog does not change Color, so it stays red.
  EXPECT_EQ(font.Color, clRed);

  TColor color = clWindow;
  answer(false, [](QDialog*) {});
  EXPECT_FALSE(ExecuteColorDialog(&owner, color));
  EXPECT_EQ(color, clWindow);
  answer(true, [](QDialog* d) { static_cast<QColorDialog*>(d)->setCurrentColor(QColor(10, 20, 30)); });
  ASSERT_TRUE(ExecuteColorDialog(&owner, color));
  // The colour chosen in the dialog comes back as RGB(10, 20, 30).
  EXPECT_EQ(color, RGB(10, 20, 30));
}
