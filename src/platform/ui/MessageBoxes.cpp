#include "platform/ui/MessageBoxes.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QSpacerItem>
#include <algorithm>

namespace platform {

namespace {

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}
int gBeeps = 0;

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case TMsgDlgType::Warning:
      return QMessageBox::Warning;
    case TMsgDlgType::Confirmation:
      return QMessageBox::Question;
    case TMsgDlgType::Error:
      return QMessageBox::Critical;
    case TMsgDlgType::Information:
    default:
      return QMessageBox::NoIcon;
  }
}

// The window a box is centred on and stays in front of: the modal dialog that is open, else the
// program's main window, shown or not yet (the window system may have given the focus to no
// window, or to the splash); a program without one centres it on the active window.
QWidget* BoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMainWindow*>(w)) return w;
  return QApplication::activeWindow();
}

// The box's text with every word (a run without spaces or line breaks, such as a quoted file
// name) wider than `width` pixels shortened in its middle, so that it keeps its start and its
// end, quotes included: the box wraps its text only between words and cuts a longer word at its
// right edge.
QString WithLongWordsShortened(const QString& text, const QFontMetrics& fm, int width) {
  QString out;
  out.reserve(text.size());
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = start;
    while (end < text.size() && text[end] != QLatin1Char(' ') && text[end] != QLatin1Char('\n')) ++end;
    const QString word = text.mid(start, end - start);
    out += fm.horizontalAdvance(word) > width ? fm.elidedText(word, Qt::ElideMiddle, width) : word;
    if (end < text.size()) out += text[end];
    start = end + 1;
  }
  return out;
}

// The widest word the box shows whole: its text wraps within half the screen (and no more than
// 500 pixels) less the icon's column and the margins, here with two characters to spare; and no
// more than about 60 average characters.
int LongestWordWidth(const QMessageBox& box, const QFontMetrics& fm, const QWidget* owner) {
  const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  int width = std::min(screen ? screen->availableGeometry().width() / 2 : 400, 500);
  width -= box.iconPixmap().width() + 2 * fm.averageCharWidth();
  if (const auto* grid = qobject_cast<const QGridLayout*>(box.layout())) {
    const QMargins margins = grid->contentsMargins();
    width -= margins.left() + margins.right() + std::max(grid->horizontalSpacing(), 0);
  }
  return std::max(std::min(width, fm.averageCharWidth() * 60), fm.averageCharWidth() * 8);
}

TModalResult ShowQtBox(const TMessageBoxRequest& r) {
  QWidget* owner = BoxOwner();
  QMessageBox box(IconOf(r.Type), QApplication::applicationDisplayName(), QString(), QMessageBox::NoButton,
                  owner);
  const QFontMetrics fm(box.font());
  box.setText(WithLongWordsShortened(QString::fromStdString(DisplayLineBreaks(r.Text)), fm,
                                     LongestWordWidth(box, fm, owner)));
  box.setTextFormat(Qt::PlainText);
  // The box takes the width its layout needs at least: a row as wide as the caption needs.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    const QMargins margins = grid->contentsMargins();
    const int width = CaptionWidth(box.windowTitle().toStdString()) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
  }
  switch (r.Buttons) {
    case TMsgDlgButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      box.setEscapeButton(QMessageBox::No);
      break;
    case TMsgDlgButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case TMsgDlgButtons::SaveDiscardCancel:
      box.setStandardButtons(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Save);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case TMsgDlgButtons::Ok:
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return TModalResult::Ok;
    case QMessageBox::Yes:
      return TModalResult::Yes;
    case QMessageBox::No:
      return TModalResult::No;
    case QMessageBox::Save:
      return TModalResult::Save;
    case QMessageBox::Discard:
      return TModalResult::Discard;
    default:
      return r.Buttons == TMsgDlgButtons::YesNo ? TModalResult::No : TModalResult::Cancel;
  }
}

}  // namespace

int CaptionWidth(const std::string& caption) {
  QFont bold = QApplication::font();
  bold.setBold(true);
  const QFontMetrics fm(bold);
  return fm.horizontalAdvance(QString::fromStdString(caption)) + 4 * (fm.height() + 14);
}

std::string DisplayLineBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\r') {
      out += '\n';
      if (k + 1 < text.size() && text[k + 1] == '\n') ++k;
    } else {
      out += text[k];
    }
  }
  return out;
}

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  const TMessageBoxRequest request{type, buttons, text};
  if (Handler()) return Handler()(request);
  return ShowQtBox(request);
}

void ShowMessage(const std::string& text) { MessageDlg(text, TMsgDlgType::Information, TMsgDlgButtons::Ok); }

void ShowWarning(const std::string& text) { MessageDlg(text, TMsgDlgType::Warning, TMsgDlgButtons::Ok); }

bool AskWarningYesNo(const std::string& text) {
  return MessageDlg(text, TMsgDlgType::Warning, TMsgDlgButtons::YesNo) == TModalResult::Yes;
}

bool AskOkCancel(const std::string& text) {
  return MessageDlg(text, TMsgDlgType::Confirmation, TMsgDlgButtons::OkCancel) == TModalResult::Ok;
}

TModalResult AskSaveDiscardCancel(const std::string& text) {
  const TModalResult answer = MessageDlg(text, TMsgDlgType::Warning, TMsgDlgButtons::SaveDiscardCancel);
  return answer == TModalResult::Save || answer == TModalResult::Discard ? answer : TModalResult::Cancel;
}

void MessageBeep() {
  ++gBeeps;
  QApplication::beep();
}

int BeepCount() { return gBeeps; }

void SetMessageBoxHandler(TMessageBoxHandler handler) { Handler() = std::move(handler); }

}  // namespace platform
