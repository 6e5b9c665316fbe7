/*
 * Shows a modal grid of colour swatches, 32 a row and 16 pixels apart, painted into an off-screen
 * surface that the paint event copies to the window. SetPalette points the dialog at the caller's
 * colours and repaints. Mouse moves highlight the swatch under the pointer, and a left release on
 * the dialog picks the highlighted colour and accepts. Execute runs the dialog through
 * RunModalOutsideOperations, so it answers true only after a pick.
 */
#include "rastova/view/RastovaPaletteDialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "platform/gfx/Canvas.h"
#include "rastova/core/RVUtils.h"
#include "rastova/view/RVModalDialogs.h"

namespace rv {

namespace {

// Each swatch's cell is 16 x 16 pixels; its outlined square runs from one pixel in to the cell's
// far edge.
constexpr int32_t kPitch = 16;
constexpr int32_t kColumns = 32;

// Whole-number division rounding down, so that positions left of or above the grid fall
// outside it.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-int64_t(a) + b - 1) / b); }

}  // namespace

TRastovaPaletteDialog::TRastovaPaletteDialog(QWidget* AOwner) : QDialog(AOwner) {
  setWindowTitle(QStringLiteral("Palette"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);
  setFixedSize(520, 199);
  // Tracking makes move events arrive with no button held, so the highlight follows the pointer.
  setMouseTracking(true);
  cancelButton_ = new QPushButton(QStringLiteral("&Cancel"), this);
  cancelButton_->setGeometry(4, 136, 75, 25);
  cancelButton_->setAutoDefault(false);
  // Escape rejects the dialog as the cancel button does.
  connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  // The surface matches the dialog's size so that the paint event can copy it over the whole
  // window at (0, 0).
  surface_.SetSize(width(), height());
  PaintSwatches();
}

void TRastovaPaletteDialog::SetPalette(const TRGB* Palette, int32_t Count) {
  // Only the pointer is kept: the caller's array must outlive every later paint and pick.
  palette_ = Palette;
  // A null palette or a negative count leaves no swatches.
  colorCount_ = Palette ? std::max(Count, 0) : 0;
  PaintSwatches();
  update();
}

bool TRastovaPaletteDialog::Execute() {
  return RunModalOutsideOperations([this] { return exec() == QDialog::Accepted; });
}

// The one-pixel offset matches the squares drawn from x + 1. For example, X = 17, Y = 1 gives
// column 1, row 0, index 1. X = 0 floors to column -1 and falls outside.
int32_t TRastovaPaletteDialog::SwatchAt(int32_t X, int32_t Y) const {
  const int32_t column = FloorDiv(X - 1, kPitch), row = FloorDiv(Y - 1, kPitch);
  if (column < 0 || column >= kColumns || row < 0) return -1;
  const int64_t index = int64_t(row) * kColumns + column;
  // There is no row limit beyond the colour count: a position below the last swatch gives -1.
  return index < colorCount_ ? static_cast<int32_t>(index) : -1;
}

void TRastovaPaletteDialog::PaintSwatches() {
  platform::TCanvas& canvas = surface_.Canvas();
  canvas.Brush = {platform::clBtnFace, platform::bsSolid};
  canvas.FillRect(platform::Rect(0, 0, surface_.Width(), surface_.Height()));
  canvas.Pen = platform::TPen{};
  for (int32_t i = 0; i < colorCount_; ++i) {
    const int32_t x = kPitch * (i % kColumns), y = kPitch * (i / kColumns);
    // Rows that start below the surface are not drawn.
    if (y > surface_.Height()) break;
    canvas.Brush.Color = RGBToColor(palette_[i]);
    // The highlighted swatch has a black outline and the others a white one.
    canvas.Pen.Color = i == highlightedIndex_ ? platform::clBlack : platform::clWhite;
    canvas.Rectangle(x + 1, y + 1, x + kPitch, y + kPitch);
  }
}

void TRastovaPaletteDialog::MouseMoveHandler(int32_t X, int32_t Y) {
  const int32_t index = SwatchAt(X, Y);
  // A position off every swatch keeps the last highlight, so a later release still picks that
  // colour.
  if (index < 0 || index == highlightedIndex_) return;
  highlightedIndex_ = index;
  PaintSwatches();
  repaint();
}

void TRastovaPaletteDialog::ClickHandler() {
  // With nothing highlighted yet, a click does nothing and the dialog stays open.
  if (highlightedIndex_ < 0 || highlightedIndex_ >= colorCount_) return;
  pickedColor_ = RGBToColor(palette_[highlightedIndex_]);
  // Accept ends exec with Accepted, which Execute turns into true.
  accept();
}

void TRastovaPaletteDialog::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(0, 0, surface_.Image());
}

void TRastovaPaletteDialog::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  MouseMoveHandler(p.x(), p.y());
  QDialog::mouseMoveEvent(event);
}

void TRastovaPaletteDialog::mouseReleaseEvent(QMouseEvent* event) {
  QDialog::mouseReleaseEvent(event);
  // The release must be inside the dialog's rectangle, so a drag that ends outside picks nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) ClickHandler();
}

void TRastovaPaletteDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The surface follows any size change and is repainted whole.
  surface_.SetSize(width(), height());
  PaintSwatches();
}

}  // namespace rv
