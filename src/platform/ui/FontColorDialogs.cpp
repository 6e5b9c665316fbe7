/*
 * Runs Qt's own font and colour dialogs modally, starting from the program's font or colour and
 * writing the choice back only when the user confirms.
 */
#include "platform/ui/FontColorDialogs.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QPointer>
#include <cmath>

#include "common/Round.h"

namespace platform {

bool ExecuteFontDialog(QWidget* owner, TFont& font) {
  QFont initial(StandInFontFamily(font.Name));
  // A zero height opens at 11 pixels; otherwise the height's magnitude is used, at least 1, so a
  // height of -13 opens at 13 pixels.
  initial.setPixelSize(std::max(1, font.Height() == 0 ? 11 : std::abs(font.Height())));
  initial.setBold(font.Style.Bold);
  initial.setItalic(font.Style.Italic);
  initial.setUnderline(font.Style.Underline);
  initial.setStrikeOut(font.Style.StrikeOut);
  // On the heap: an owner freed while the dialog runs takes the dialog with it.
  const QPointer<QFontDialog> dialog = new QFontDialog(initial, owner);
  dialog->setOption(QFontDialog::DontUseNativeDialog);
  // The guarded pointer goes null if the owner's deletion took the dialog during exec, which then
  // counts as cancelled.
  const bool confirmed = dialog->exec() == QDialog::Accepted && dialog;
  const QFont chosen = confirmed ? dialog->selectedFont() : QFont();
  delete dialog.data();
  if (!confirmed) return false;
  font.Name = chosen.family().toStdString();
  // The dialog chooses in points; the font keeps the character height in pixels at 96 dpi.
  const int pixels = chosen.pixelSize() > 0
                         ? chosen.pixelSize()
                         : std::max(1, common::RoundInt(chosen.pointSizeF() * 96.0 / 72.0));
  // A negative height marks a character height: 9 points gives 9 × 96 / 72 = 12 pixels, stored as
  // -12.
  font.SetHeight(-pixels);
  // Only Bold or heavier counts as bold, so DemiBold reads as regular.
  font.Style.Bold = chosen.weight() >= QFont::Bold;
  font.Style.Italic = chosen.italic();
  font.Style.Underline = chosen.underline();
  font.Style.StrikeOut = chosen.strikeOut();
  return true;
}

bool ExecuteColorDialog(QWidget* owner, TColor& color) {
  const QPointer<QColorDialog> dialog = new QColorDialog(ToQColor(color), owner);
  dialog->setOption(QColorDialog::DontUseNativeDialog);
  // As with the font dialog, a dialog destroyed during exec counts as cancelled.
  const bool confirmed = dialog->exec() == QDialog::Accepted && dialog;
  const QColor chosen = confirmed ? dialog->selectedColor() : QColor();
  delete dialog.data();
  if (!confirmed) return false;
  color = FromQColor(chosen);
  return true;
}

}  // namespace platform
