/*
 * Turns Qt's widget events into window-system style input calls on the control, and keeps the
 * custom control's drawing surface on the screen. Each Qt handler moves the position into client
 * pixels by subtracting ClientOffset, drops input outside the client area unless a button went
 * down inside it, builds a shift state, and runs the virtual step (MouseDown, KeyDown, Paint and
 * so on) through GuardedCall, whose base fires the matching handler. Where a handler may free the
 * control, a QPointer is checked before any member is touched again. TCustomControl keeps two
 * regions in surface pixels: invalid_ needs Paint, and dirty_ has changed on the surface but not
 * yet on the screen. PaintPending turns the first into the second, and paintEvent copies dirty
 * parts to the widget and removes them.
 */
#include "platform/ui/Control.h"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QWheelEvent>

#include "platform/gfx/Region.h"
#include "platform/ui/Application.h"
#include "platform/ui/Keys.h"
#include "platform/ui/ScrollBars.h"

namespace platform {

namespace {

// Only the three buttons the window system knows are mapped; for any other button this returns
// false, `button` stays unset, and the caller hands the event to QWidget unchanged.
bool ButtonOf(Qt::MouseButton qt, TMouseButton& button) {
  switch (qt) {
    case Qt::LeftButton:
      button = mbLeft;
      return true;
    case Qt::RightButton:
      button = mbRight;
      return true;
    case Qt::MiddleButton:
      button = mbMiddle;
      return true;
    default:
      return false;
  }
}

QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, r.Width(), r.Height()); }

// The shift state of a key event; the modifier key being pressed or released counts as
// held or released already.
TShiftState KeyShiftState(const QKeyEvent& event, bool press) {
  TShiftState shift = ShiftStateOf(event.modifiers(), QGuiApplication::mouseButtons());
  TShiftStateItem own;
  switch (event.key()) {
    case Qt::Key_Shift:
      own = ssShift;
      break;
    case Qt::Key_Control:
      own = ssCtrl;
      break;
    case Qt::Key_Alt:
      own = ssAlt;
      break;
    default:
      return shift;
  }
  // Pressing Shift gives a state with ssShift and releasing it a state without, whatever
  // modifiers() reported for the key itself.
  return press ? shift | own : shift.Without(own);
}

}  // namespace

// Each flag is tested on its own; other modifiers (Meta) and other buttons are dropped.
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
  TShiftState s;
  if (modifiers.testFlag(Qt::ShiftModifier)) s |= ssShift;
  if (modifiers.testFlag(Qt::AltModifier)) s |= ssAlt;
  if (modifiers.testFlag(Qt::ControlModifier)) s |= ssCtrl;
  if (buttons.testFlag(Qt::LeftButton)) s |= ssLeft;
  if (buttons.testFlag(Qt::RightButton)) s |= ssRight;
  if (buttons.testFlag(Qt::MiddleButton)) s |= ssMiddle;
  return s;
}

// ---------------------------------------------------------------------------------------
// TControl

TControl::TControl(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

TControl::~TControl() = default;

// For example, bsSingle with Ctl3D gives 2, so ClientOffset is (2, 2) and the client area is 4
// pixels narrower and shorter than the widget.
int TControl::FrameWidth() const {
  if (borderStyle_ == bsNone) return 0;
  return ctl3D_ ? 2 : 1;
}

// A 100-pixel widget with a 2-pixel frame and a shown vertical bar of extent 16 leaves 100 - 4 -
// 16 = 80; max keeps a widget smaller than its frame and bar at 0.
int TControl::ClientWidth() const {
  int w = width() - 2 * FrameWidth();
  if (ScrollBarShown(this, SB_VERT)) w -= ScrollBarExtent(this);
  return std::max(w, 0);
}

int TControl::ClientHeight() const {
  int h = height() - 2 * FrameWidth();
  if (ScrollBarShown(this, SB_HORZ)) h -= ScrollBarExtent(this);
  return std::max(h, 0);
}

void TControl::SetBorderStyle(TBorderStyle style) {
  if (style == borderStyle_) return;
  borderStyle_ = style;
  ClientAreaChanged();
}

// Ctl3D only sets the width of a bsSingle frame, so without a frame the client area stays where it
// is.
void TControl::SetCtl3D(bool ctl3D) {
  if (ctl3D == ctl3D_) return;
  ctl3D_ = ctl3D;
  if (borderStyle_ != bsNone) ClientAreaChanged();
}

void TControl::ClientAreaChanged() {
  // The bars sit inside the frame: place them again before the client area is measured.
  RelayoutScrollBars(this);
  // Lets the surface follow the new client size before anything is measured or drawn.
  ClientAreaMoved();
  update();
  // Resize fires only when the client size really changed since the last check; resizeEvent also
  // updates lastClient_.
  const QSize client(ClientWidth(), ClientHeight());
  if (client == lastClient_) return;
  lastClient_ = client;
  GuardedCall([&] { Resize(); });
}

void TControl::SetClickFocus(bool on) { setFocusPolicy(on ? Qt::ClickFocus : Qt::NoFocus); }

// Tests the click bit only, so a policy set elsewhere that includes it (StrongFocus) also counts.
bool TControl::ClickFocus() const { return (focusPolicy() & Qt::ClickFocus) != 0; }

void TControl::SetFocus() { setFocus(Qt::OtherFocusReason); }

bool TControl::Focused() const { return hasFocus(); }

void TControl::Scroll(int32_t bar, int32_t code, int32_t pos) { FireEvent(OnScroll, bar, code, pos); }

void TControl::Enter() { FireEvent(OnEnter); }

void TControl::Exit() { FireEvent(OnExit); }

void TControl::focusInEvent(QFocusEvent* event) {
  // The base runs first, so the focus change is complete before Enter fires OnEnter.
  QWidget::focusInEvent(event);
  GuardedCall([&] { Enter(); });
}

void TControl::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  GuardedCall([&] { Exit(); });
}

void ReportScrollAction(QWidget* window, int32_t bar, int32_t code, int32_t pos) {
  // A window that is not a TControl gets nothing.
  if (auto* control = dynamic_cast<TControl*>(window)) GuardedCall([&] { control->Scroll(bar, code, pos); });
}

void TControl::SetCursor(TCursor id) {
  cursor_ = id;
  // unsetCursor makes the widget show its parent's cursor instead of a fixed one.
  if (id == crDefault)
    unsetCursor();
  else
    setCursor(Cursors().Get(id));
}

TPoint TControl::ScreenToClient(TPoint p) const {
  // Widget coordinates minus the frame: with a 2-pixel frame, a point on the widget's left edge
  // comes out at X -2.
  const QPoint q = mapFromGlobal(QPoint(p.X, p.Y)) - ClientOffset();
  return {q.x(), q.y()};
}

TPoint TControl::ClientToScreen(TPoint p) const {
  const QPoint q = mapToGlobal(QPoint(p.X, p.Y) + ClientOffset());
  return {q.x(), q.y()};
}

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  FireEvent(OnMouseDown, button, shift, x, y);
}
void TControl::MouseMove(TShiftState shift, int x, int y) { FireEvent(OnMouseMove, shift, x, y); }
void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  FireEvent(OnMouseUp, button, shift, x, y);
}
void TControl::DblClick() { FireEvent(OnDblClick); }
bool TControl::MouseWheel(TShiftState shift, int wheelDelta, TPoint mousePos) {
  // Only a handler can set it, so without OnMouseWheel the wheel stays unhandled and Qt passes it
  // to the parent.
  bool handled = false;
  FireEvent(OnMouseWheel, shift, wheelDelta, mousePos, handled);
  return handled;
}
void TControl::KeyDown(uint16_t& key, TShiftState shift) { FireEvent(OnKeyDown, key, shift); }
void TControl::KeyUp(uint16_t& key, TShiftState shift) { FireEvent(OnKeyUp, key, shift); }
void TControl::KeyPress(char32_t& key) { FireEvent(OnKeyPress, key); }
bool TControl::WantSpecialKey(uint16_t, TShiftState) { return false; }
void TControl::Resize() { FireEvent(OnResize); }

void TControl::mousePressEvent(QMouseEvent* event) {
  TMouseButton button;
  if (!ButtonOf(event->button(), button)) return QWidget::mousePressEvent(event);
  const QPoint p = event->position().toPoint() - ClientOffset();
  // A press on the frame is not the client's (the window system sends it elsewhere).
  if (!mouseCaptured_ && !QRect(0, 0, ClientWidth(), ClientHeight()).contains(p)) return event->ignore();
  // From here on moves and the release reach the control even outside its client area, until the
  // last button is up.
  mouseCaptured_ = true;
  // The pressed button is added so its ss flag is set on the down.
  const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons() | event->button());
  GuardedCall([&] { MouseDown(button, shift, p.x(), p.y()); });
}

void TControl::mouseDoubleClickEvent(QMouseEvent* event) {
  TMouseButton button;
  if (!ButtonOf(event->button(), button)) return QWidget::mouseDoubleClickEvent(event);
  const QPoint p = event->position().toPoint() - ClientOffset();
  if (!mouseCaptured_ && !QRect(0, 0, ClientWidth(), ClientHeight()).contains(p)) return event->ignore();
  mouseCaptured_ = true;
  // A left double click arrives as press, release, then this event: DblClick fires, then a second
  // MouseDown with ssDouble, then the release.
  const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons() | event->button()) | ssDouble;
  // A handler may free the control: nothing of it is touched after that.
  const QPointer<TControl> alive(this);
  GuardedCall([&] {
    if (button == mbLeft) DblClick();
    if (alive) MouseDown(button, shift, p.x(), p.y());
  });
}

// There is no button test: mouse tracking (constructor) sends moves with no button held. Outside
// the client area without capture the move is dropped, not ignored.
void TControl::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint() - ClientOffset();
  if (!mouseCaptured_ && !QRect(0, 0, ClientWidth(), ClientHeight()).contains(p)) return;
  const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons());
  GuardedCall([&] { MouseMove(shift, p.x(), p.y()); });
}

void TControl::mouseReleaseEvent(QMouseEvent* event) {
  TMouseButton button;
  if (!ButtonOf(event->button(), button)) return QWidget::mouseReleaseEvent(event);
  const QPoint p = event->position().toPoint() - ClientOffset();
  // Without a press in the client area, only a release over it is the client's.
  if (!mouseCaptured_ && !QRect(0, 0, ClientWidth(), ClientHeight()).contains(p)) return event->ignore();
  // Capture ends only when no button is left: press left, press right, release left keeps it;
  // releasing right ends it.
  if ((event->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)) == 0) mouseCaptured_ = false;
  // The released button is taken out, so the state tells what stays held after the release.
  const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons() & ~event->button());
  GuardedCall([&] { MouseUp(button, shift, p.x(), p.y()); });
}

void TControl::wheelEvent(QWheelEvent* event) {
  const int delta = event->angleDelta().y();
  // A purely horizontal scroll has a vertical delta of 0 and goes to the parent.
  if (delta == 0) return event->ignore();
  const QPoint global = event->globalPosition().toPoint();
  const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons());
  bool handled = false;
  GuardedCall([&] { handled = MouseWheel(shift, delta, {global.x(), global.y()}); });
  if (handled)
    event->accept();
  else
    event->ignore();
}

void TControl::enterEvent(QEnterEvent* event) {
  FireEvent(OnMouseEnter);
  QWidget::enterEvent(event);
}

void TControl::leaveEvent(QEvent* event) {
  FireEvent(OnMouseLeave);
  QWidget::leaveEvent(event);
}

void TControl::keyPressEvent(QKeyEvent* event) {
  // A handler may free the control: the key was its own, and nothing of it is touched after that.
  const QPointer<TControl> alive(this);
  bool handled = false;
  uint16_t key = VirtualKeyOf(*event);
  if (key != 0) {
    NoteKeyDown(key);
    const TShiftState shift = KeyShiftState(*event, true);
    // Set only around KeyDown, so KeyRepeat() is true inside that handling alone.
    keyRepeat_ = event->isAutoRepeat();
    GuardedCall([&] { KeyDown(key, shift); });
    // The freed control takes the key; its text is not typed.
    if (!alive) return event->accept();
    keyRepeat_ = false;
    // A key zeroed by a handler, or any OnKeyDown assigned at all, counts as handled and does not
    // go to the parent.
    handled = key == 0 || OnKeyDown;
  }
  // The characters come after the key-down, as the window system's character messages do, and
  // whether or not the key-down was handled.
  if (TypeCharacters(TypedText(*event))) handled = true;
  if (handled)
    event->accept();
  else
    event->ignore();
}

bool TControl::TypeCharacters(const std::u32string& text) {
  const QPointer<TControl> alive(this);
  bool handled = false;
  for (char32_t c : text) {
    char32_t key = c;
    // Each code point goes through a copy, so a handler zeroing it marks only that character as
    // handled.
    GuardedCall([&] { KeyPress(key); });
    // A handler that freed the control took the rest of the text with it.
    if (!alive) return true;
    if (key == 0 || OnKeyPress) handled = true;
  }
  return handled;
}

void TControl::inputMethodEvent(QInputMethodEvent* event) {
  // Text the input method commits (dead keys, compose sequences) is typed like keys' text.
  std::u32string text;
  for (const uint cp : event->commitString().toUcs4()) text.push_back(static_cast<char32_t>(cp));
  TypeCharacters(text);
  event->accept();
}

bool KeepsSpecialKey(const QKeyEvent& event, const std::function<bool(uint16_t, TShiftState)>& want) {
  const uint16_t key = VirtualKeyOf(event);
  // Only Tab and the keys 33 to 40 are asked about; any other key returns false without calling
  // `want`.
  if (key != VK_TAB && (key < VK_PRIOR || key > VK_DOWN)) return false;
  bool wanted = false;
  GuardedCall([&] { wanted = want(key, KeyShiftState(event, true)); });
  // Tab would move the focus before the key-down: a control that wants it gets it instead.
  return wanted && key == VK_TAB && !event.modifiers().testAnyFlags(Qt::ControlModifier | Qt::AltModifier);
}

bool TControl::event(QEvent* event) {
  // QWidget::event uses Tab to move the focus before keyPressEvent would run, so a kept Tab is
  // handed over here first.
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    const QPointer<TControl> alive(this);
    const bool keeps =
        KeepsSpecialKey(*k, [this](uint16_t key, TShiftState shift) { return WantSpecialKey(key, shift); });
    // A control its handler freed has taken the key.
    if (!alive) return true;
    if (keeps) {
      keyPressEvent(k);
      return true;
    }
  }
  return QWidget::event(event);
}

void TControl::keyReleaseEvent(QKeyEvent* event) {
  // A held key repeats its key-down only; the key goes up once, when it is released.
  if (event->isAutoRepeat()) return event->accept();
  uint16_t key = VirtualKeyOf(*event);
  if (key == 0) return event->ignore();
  NoteKeyUp(key);
  const TShiftState shift = KeyShiftState(*event, false);
  const QPointer<TControl> alive(this);
  GuardedCall([&] { KeyUp(key, shift); });
  // The same rule as for the key-down: a zeroed key, an assigned OnKeyUp, or a freed control keeps
  // the event from the parent.
  if (!alive || key == 0 || OnKeyUp)
    event->accept();
  else
    event->ignore();
}

void TControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  RelayoutScrollBars(this);
  ClientAreaMoved();
  // Stored before Resize, so a later ClientAreaChanged compares against this size and does not
  // fire Resize a second time.
  lastClient_ = QSize(ClientWidth(), ClientHeight());
  GuardedCall([&] { Resize(); });
}

// ---------------------------------------------------------------------------------------
// TCustomControl

TCustomControl::TCustomControl(QWidget* parent) : TControl(parent) {
  // paintEvent writes every pixel it covers from the surface, so Qt need not clear the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // Canvas drawing becomes dirty in surface pixels and asks for a paint in widget pixels; during a
  // paint no update is asked, since that paint copies the surface afterwards.
  surface_.Canvas().OnChange = [this](const TRect& r) {
    const QRect q = ToQRect(r);
    dirty_ += q;
    if (!painting_) update(q.translated(ClientOffset()));
  };
  // The surface takes the client size and the first paint runs Paint over all of it.
  SyncSize();
  Invalidate();
}

// The callback captures this; clearing it first keeps the surface from calling into the control
// while it is destroyed.
TCustomControl::~TCustomControl() { surface_.Canvas().OnChange = nullptr; }

void TCustomControl::SyncSize() {
  const int w = ClientWidth(), h = ClientHeight();
  if (surface_.Width() != w || surface_.Height() != h) surface_.SetSize(w, h);
}

// Every access resyncs the size, so drawing after a resize lands on a surface of the current
// client size.
TBitmap& TCustomControl::Surface() {
  SyncSize();
  return surface_;
}

void TCustomControl::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Invalidate();
}

void TCustomControl::Invalidate() {
  invalid_ = QRegion(QRect(0, 0, ClientWidth(), ClientHeight()));
  update();
}

void TCustomControl::InvalidateRect(const TRect& rect) {
  // Normalized takes a rectangle given with swapped corners; the part outside the surface is
  // dropped in PaintPending.
  const QRect q = ToQRect(rect.Normalized());
  invalid_ += q;
  update(q.translated(ClientOffset()));
}

void TCustomControl::SurfaceChanged(const TRect& rect) {
  // Clipped to the surface; a rectangle fully outside it, or of no area, is ignored.
  const QRect q = ToQRect(rect.Normalized()) & QRect(0, 0, surface_.Width(), surface_.Height());
  if (q.isEmpty()) return;
  dirty_ += q;
  if (!painting_) update(q.translated(ClientOffset()));
}

void TCustomControl::Paint() { FireEvent(OnPaint); }

void TCustomControl::PaintPending() {
  SyncSize();
  const QRegion region = invalid_ & QRect(0, 0, surface_.Width(), surface_.Height());
  // Cleared before Paint, so an invalidation made by Paint itself waits for the next round instead
  // of being lost.
  invalid_ = QRegion();
  if (region.isEmpty()) return;
  if (EraseBackground()) {
    QImage image = surface_.Image();
    QPainter p(&image);
    for (const QRect& r : region) p.fillRect(r, ToQColor(color_));
  }
  // The region is marked dirty before Paint, so an erased part reaches the screen even when Paint
  // draws nothing there.
  dirty_ += region;
  if (!painting_) update(region.translated(ClientOffset()));
  const TRegion clip(region);
  TCanvas& canvas = surface_.Canvas();
  // The canvas holds a pointer to the local clip; it is reset before the clip goes out of scope.
  canvas.SetClipRegion(&clip);
  GuardedCall([this] { Paint(); });
  canvas.SetClipRegion(nullptr);
}

void TCustomControl::Update() {
  PaintPending();
  // repaint paints at once; a hidden control keeps dirty_ for its next paint.
  if (!dirty_.isEmpty() && isVisible()) repaint(dirty_.translated(ClientOffset()));
}

void TCustomControl::Repaint() {
  Invalidate();
  Update();
}

void TCustomControl::PaintNonClient(QPainter& painter, const QRegion& region) {
  const QRect client(ClientOffset(), QSize(ClientWidth(), ClientHeight()));
  // Only the frame and the bar areas; a paint that lies inside the client area draws none of this.
  const QRegion outside = region - client;
  if (outside.isEmpty()) return;
  painter.save();
  painter.setClipRegion(outside);
  // Under the bars and in the corner between them: the button face.
  painter.fillRect(rect(), ToQColor(clBtnFace));
  const int frame = FrameWidth();
  if (frame == 1) {
    painter.setPen(ToQColor(clWindowFrame));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
  } else if (frame == 2) {
    EdgeLines(TRect{0, 0, width(), height()}, EDGE_SUNKEN, BF_RECT,
              [&](const TRect& line, TColor color) { painter.fillRect(ToQRect(line), ToQColor(color)); });
  }
  painter.restore();
}

void TCustomControl::paintEvent(QPaintEvent* event) {
  // While true, PaintPending and canvas drawing ask for no further update, since this paint copies
  // their changes itself.
  painting_ = true;
  PaintPending();
  painting_ = false;
  const QImage image = surface_.Image();
  const QPoint offset = ClientOffset();
  QPainter p(this);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  // Into surface pixels and clipped: with a 2-pixel frame, a widget rectangle (0, 0, 50, 50)
  // becomes (0, 0, 48, 48) on the surface, drawn at (2, 2).
  const QRegion region = event->region().translated(-offset) & QRect(0, 0, image.width(), image.height());
  for (const QRect& r : region) p.drawImage(r.translated(offset), image, r);
  PaintNonClient(p, event->region());
  // Only what was copied leaves dirty_.
  dirty_ -= region;
  // Parts drawn during the paint outside the region being painted come next time.
  if (!dirty_.isEmpty()) update(dirty_.translated(offset));
}

void TCustomControl::ClientAreaMoved() {
  // Any change of the client area resizes the surface and redraws all of it.
  SyncSize();
  Invalidate();
}

void TCustomControl::resizeEvent(QResizeEvent* event) { TControl::resizeEvent(event); }

}  // namespace platform
