/*
 * Edits a one-byte text held in FText: each character has an entry in the parallel array
 * FCharFormats, which indexes a shared list FFormats of reference-counted character formats, and
 * entries in measure arrays (heights, widths, leadings, descents, X and Y) that edits reset from
 * the changed position on. An insertion first opens a gap at the caret with MakeRoom, then fills
 * the characters and format indexes, then calls Inserted to grow the measure arrays, lengthen the
 * text and advance the caret. Keys, mouse and clipboard commands are turned into these edits,
 * caret walks over the measured positions and selection updates, and most entry points first ask
 * ChangesRefused, which defers to a parent TRVView. The font and colour dialogs are guarded by
 * textSession_, which InitText bumps, so a dialog started for an earlier text is dropped. The
 * caret is a one-pixel-wide bar inverted directly on the window surface and blinked by a timer.
 */
#include "rastova/view/text/RVTextControl.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QStyleHints>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "common/CodePage.h"
#include "platform/ui/FontColorDialogs.h"
#include "platform/ui/Keys.h"
#include "platform/ui/SystemClipboard.h"
#include "rastova/view/RVModalDialogs.h"
#include "rastova/view/core/RVView.h"
#include "rastova/view/text/RVTextMemoBlock.h"

namespace rv {

using platform::TShiftState;

// Matched in KeyDown in the order of TShortcutSlot; a key whose shortcut is scNone never matches a
// slot.
platform::TShortCut TextControlShortcuts[12] = {};
// Stays 0 until RegisterTextMemoFormat runs; while it is 0, copy puts only plain text and paste
// skips the formatted block.
uint32_t TextMemoClipboardFormat = 0;

void RegisterTextMemoFormat() {
  TextMemoClipboardFormat = platform::Clipboard().RegisterFormat(kTextMemoFormatName);
}

namespace {

// The shortcut slots, in the order of TextControlShortcuts.
enum TShortcutSlot { scL, scE, scR, scJ, scC, scX, scV, scF, scB, scI, scU, scG };

// The bytes two formats are compared by (all but the reference count).
std::string_view FormatKey(const TRVCharFormat& F) {
  // Skips the first sizeof RefCount bytes, so two records that differ only in their count give the
  // same key; the view points into F and is valid only while F lives.
  return std::string_view(reinterpret_cast<const char*>(&F) + sizeof F.RefCount,
                          sizeof F - sizeof F.RefCount);
}

// One more character of the format; a count at the largest number (a memo from a file may say
// anything) stays there.
void CountUse(TRVCharFormat& F) {
  // Saturates at INT32_MAX so the increment never overflows.
  if (F.RefCount < INT32_MAX) F.RefCount++;
}

// Reallocates a buffer to the smallest multiple of 256 bytes larger than `bytes`.
template <class T>
void Grow(T*& p, size_t count) {
  // Example: 300 int32_t entries are 1200 bytes, and (1200 / 256 + 1) x 256 gives 1280; exactly
  // 256 bytes gives 512, so there is always some slack.
  const size_t bytes = count * sizeof(T);
  const size_t size = (bytes / 256 + 1) * 256;
  // A null p makes realloc act as malloc; on failure the old buffer is left untouched and still
  // owned through p.
  void* q = std::realloc(p, size);
  if (!q) throw std::bad_alloc();
  p = static_cast<T*>(q);
}

}  // namespace

TRVTextControl::TRVTextControl(QWidget* AOwner) : platform::TCustomControl(AOwner) {
  FBackBuffer = std::make_unique<platform::TBitmap>(10, 10, platform::pf24bit);
  FCurrentFormat = std::make_unique<TRVCharFormat>();
  // The whole record is zeroed, so bytes not set later are equal wherever formats are compared by
  // their raw bytes.
  std::memset(FCurrentFormat.get(), 0, sizeof(TRVCharFormat));
  // The I-beam cursor is set only when the control has an owner.
  if (AOwner) SetCursor(platform::crIBeam);
  SetClickFocus(true);
  setAttribute(Qt::WA_InputMethodEnabled);
  // Each timeout flips the caret while it is visible, which makes it blink; ShowCaret sets the
  // interval.
  caretTimer_.callOnTimeout([this] {
    if (caretVisible_) InvertCaret();
  });
}

TRVTextControl::~TRVTextControl() {
  // Restores any inverted caret pixels and stops the timer before the object goes.
  DestroyCaret();
  // These buffers come from realloc in Grow, so they are released with free.
  std::free(FCharHeights);
  std::free(FCharWidths);
  std::free(FCharLeadings);
  std::free(FCharDescents);
  std::free(FCharX);
  std::free(FCharY);
  std::free(FCharFormats);
}

// Returns a NUL-terminated malloc copy that the caller owns and releases with std::free.
char* TRVTextControl::AllocText(std::string_view Text) {
  char* p = static_cast<char*>(std::malloc(Text.size() + 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, Text.data(), Text.size());
  p[Text.size()] = 0;
  return p;
}

// ---------------------------------------------------------------------------------------
// Text and formats

void TRVTextControl::DefaultFormat(TRVCharFormat& F) const {
  // Zeroed first for the same byte-wise comparison reason as the current format in the
  // constructor.
  std::memset(&F, 0, sizeof F);
  // Font names are kept in the one-byte code page, converted from the UTF-8 font name.
  SetCharFormatFontName(F, common::Utf8ToCp1252(FTextFont.Name));
  F.FontHeight = FTextFont.Height();
  F.FontStyle = static_cast<uint8_t>(
      (FTextFont.Style.Bold ? rvfsBold : 0) | (FTextFont.Style.Italic ? rvfsItalic : 0) |
      (FTextFont.Style.Underline ? rvfsUnderline : 0) | (FTextFont.Style.StrikeOut ? rvfsStrikeOut : 0));
  F.FontColor = FTextFont.Color;
  F.BackColor = FTextBrush.Color;
  F.BackStyle = FTextBrush.Style;
  F.Alignment = FDefaultAlignment;
}

void TRVTextControl::GrowArrays(int32_t Count) {
  // One more entry than characters, so the end position (index FTextLength) also has measures; the
  // line walks read it.
  const size_t n = static_cast<size_t>(Count) + 1;
  Grow(FCharHeights, n);
  Grow(FCharWidths, n);
  Grow(FCharLeadings, n);
  Grow(FCharDescents, n);
  Grow(FCharX, n);
  Grow(FCharY, n);
}

// Resets entries From through FTextLength inclusive: sizes to 0 and positions to -1, a value the
// line walks treat as not placed.
void TRVTextControl::ClearMeasures(int32_t From) {
  const int32_t n = FTextLength + 1;
  // Nothing to do before the arrays exist or when From lies past the end; a negative From starts
  // at 0.
  if (!FCharHeights || From >= n) return;
  From = std::max(From, 0);
  std::fill(FCharHeights + From, FCharHeights + n, int16_t{0});
  std::fill(FCharWidths + From, FCharWidths + n, int16_t{0});
  std::fill(FCharLeadings + From, FCharLeadings + n, uint8_t{0});
  std::fill(FCharDescents + From, FCharDescents + n, uint8_t{0});
  std::fill(FCharX + From, FCharX + n, -1);
  std::fill(FCharY + From, FCharY + n, -1);
}

void TRVTextControl::InitText() {
  if (ChangesRefused()) return;
  // Any dialog queued or open for the previous text sees a different session and does nothing.
  ++textSession_;
  FSelStart = FSelEnd = 0;
  FCaret = 0;
  FTextLength = FText ? static_cast<int32_t>(std::strlen(FText)) : 0;
  // Without format indexes every character gets index 0, the first record of the list.
  if (!FCharFormats) {
    Grow(FCharFormats, static_cast<size_t>(FTextLength) + 1);
    std::fill(FCharFormats, FCharFormats + FTextLength + 1, 0);
  }
  // A new list holds one default record counting every character; for an empty text it stays
  // empty, and FormatOf then returns the current format.
  if (!FFormats) {
    FFormats = std::make_unique<TRVCharFormatList>();
    if (FTextLength > 0) {
      auto f = std::make_unique<TRVCharFormat>();
      DefaultFormat(*f);
      f->RefCount = FTextLength;
      FFormats->push_back(std::move(f));
    }
  }
  GrowArrays(FTextLength);
  ClearMeasures(0);
  DefaultFormat(*FCurrentFormat);
  PaintBackground();
}

// Linear search; the first equal record wins, and -1 means no list or no match.
int32_t TRVTextControl::FindFormat(const TRVCharFormat& F) const {
  if (!FFormats) return -1;
  for (size_t i = 0; i < FFormats->size(); ++i)
    if (SameCharFormat(*(*FFormats)[i], F)) return static_cast<int32_t>(i);
  return -1;
}

void TRVTextControl::SetCharFormat(int32_t i, const TRVCharFormat& F) {
  if (ChangesRefused()) return;
  if (!FFormats) FFormats = std::make_unique<TRVCharFormatList>();
  // A record not found is appended with count 0 and counted once below, so a new record starts at
  // 1.
  int32_t index = FindFormat(F);
  if (index < 0) {
    auto copy = std::make_unique<TRVCharFormat>(F);
    copy->RefCount = 0;
    FFormats->push_back(std::move(copy));
    index = static_cast<int32_t>(FFormats->size() - 1);
  }
  // Precondition: i lies within the FCharFormats buffer; the record the character used before is
  // not decremented here.
  FCharFormats[i] = index;
  CountUse(*(*FFormats)[index]);
}

const TRVCharFormat& TRVTextControl::FormatOf(int32_t i) const {
  // An index the list does not hold (from a damaged memo) reads as the current format.
  if (!FFormats || !FCharFormats || i < 0 || i >= FTextLength) return *FCurrentFormat;
  // A character's index is checked against the list, since a memo from a file may hold any value.
  const int32_t index = FCharFormats[i];
  if (index < 0 || index >= static_cast<int32_t>(FFormats->size())) return *FCurrentFormat;
  return *(*FFormats)[index];
}

void TRVTextControl::GetCharFormat(int32_t i, TRVCharFormat& F) const {
  if (FTextLength <= 0) return;
  // Out-of-range positions are clamped: GetCharFormat (-1) with the caret at 0 reads the first
  // character; on an empty text F is left unchanged.
  F = FormatOf(std::clamp(i, 0, FTextLength - 1));
}

void TRVTextControl::PackFormats() {
  if (ChangesRefused()) return;
  if (!FFormats) return;
  // An index drops by the records removed below it (an index past the list by all of them), in
  // one pass over the list and one over the text.
  const size_t count = FFormats->size();
  // Example: counts 3, 0, 2, 0, 1 give removedBelow 0, 0, 1, 1, 2, 2; index 2 becomes 1, index 4
  // becomes 2, and an index of 7 (past the list) drops by all 2, to 5.
  std::vector<int32_t> removedBelow(count + 1, 0);
  for (size_t r = 0; r < count; ++r) removedBelow[r + 1] = removedBelow[r] + ((*FFormats)[r]->RefCount == 0);
  // Nothing to remove: indexes and list stay as they are.
  if (removedBelow[count] == 0) return;
  for (int32_t i = 0; i < FTextLength; ++i) {
    const int32_t index = FCharFormats[i];
    // Index 0 never has a removed record below it, and negative indexes are left alone.
    if (index > 0) FCharFormats[i] = index - removedBelow[std::min(size_t(index), count)];
  }
  // erase_if keeps the order of the remaining records, which the shifted indexes rely on.
  std::erase_if(*FFormats, [](const std::unique_ptr<TRVCharFormat>& f) { return f->RefCount == 0; });
}

void TRVTextControl::SetFixedFormat(bool Value) {
  if (ChangesRefused()) return;
  // While set, the font and colour shortcuts queue no dialog and a dialog already queued does
  // nothing.
  FFixedFormat = Value;
  Update();
}

// ---------------------------------------------------------------------------------------
// Editing

void TRVTextControl::MakeRoom(size_t Count) {
  // A missing text becomes an empty one, so the gap below always has a buffer and terminator to
  // move.
  if (!FText) {
    FText = static_cast<char*>(std::malloc(2));
    if (!FText) throw std::bad_alloc();
    FText[0] = 0;
    FTextLength = 0;
  }
  // Precondition: 0 <= FCaret <= FTextLength; FTextLength is not changed here.
  const size_t len = static_cast<size_t>(FTextLength), at = static_cast<size_t>(FCaret);
  Grow(FText, len + Count + 1);
  Grow(FCharFormats, len + Count + 1);
  // Moves the tail and its terminator Count places right, leaving a gap at the caret for the
  // caller to fill.
  std::memmove(FText + at + Count, FText + at, len - at + 1);
  // The format entries move by the same amount, including the entry at FTextLength.
  std::memmove(FCharFormats + at + Count, FCharFormats + at, (len - at + 1) * sizeof(int32_t));
}

void TRVTextControl::Inserted(int32_t Count) {
  // The measure arrays are grown for the new length before it is counted.
  GrowArrays(FTextLength + Count);
  FTextLength += Count;
  // Measures are reset from the first inserted character on, since everything after it may move.
  ClearMeasures(FCaret);
  FCaret += Count;
}

void TRVTextControl::InsertChar(char C) {
  if (ChangesRefused()) return;
  MakeRoom(1);
  // The gap MakeRoom opened must exist before SetCharFormat writes into FCharFormats at the caret.
  FText[FCaret] = C;
  SetCharFormat(FCaret, *FCurrentFormat);
  Inserted(1);
}

void TRVTextControl::InsertFormattedText(std::string_view Text, std::span<const TRVCharFormat> Formats) {
  // Characters without a format, or formats without a character, are ignored.
  const size_t n = std::min(Text.size(), Formats.size());
  if (n == 0) return;
  if (!FFormats) FFormats = std::make_unique<TRVCharFormatList>();
  // Each character's record, as SetCharFormat finds or appends it, through one lookup by content:
  // a search of the list per character made a block of many formats quadratic.
  std::unordered_map<std::string_view, int32_t> found;
  // Keys point into records owned through unique_ptr, which keep their addresses as the list
  // grows, or into the caller's span; both outlive the map.
  found.reserve(FFormats->size() + n);
  // With equal records already in the list, try_emplace keeps the first, the one FindFormat would
  // find.
  for (size_t r = 0; r < FFormats->size(); ++r) found.try_emplace(FormatKey(*(*FFormats)[r]), int32_t(r));
  std::vector<int32_t> indexes(n);
  for (size_t k = 0; k < n; ++k) {
    // A new key is given the index the record it adds will have.
    const auto [at, added] = found.try_emplace(FormatKey(Formats[k]), int32_t(FFormats->size()));
    if (added) {
      auto copy = std::make_unique<TRVCharFormat>(Formats[k]);
      copy->RefCount = 0;
      FFormats->push_back(std::move(copy));
    }
    indexes[k] = at->second;
    CountUse(*(*FFormats)[size_t(at->second)]);
  }
  // The characters at the caret: the text after it moves once.
  MakeRoom(n);
  std::memcpy(FText + FCaret, Text.data(), n);
  std::copy(indexes.begin(), indexes.end(), FCharFormats + FCaret);
  Inserted(static_cast<int32_t>(n));
  // The format of the last character stays the one typing goes on with.
  *FCurrentFormat = Formats[n - 1];
}

void TRVTextControl::DeleteChar(int32_t i) {
  if (ChangesRefused()) return;
  // Out of range does nothing, so deleting at the end of the text is harmless.
  if (i < 0 || i >= FTextLength) return;
  // The count drops only for a valid index with a positive count, so a damaged index or a zero
  // count cannot go negative.
  const int32_t index = FCharFormats[i];
  if (FFormats && index >= 0 && index < static_cast<int32_t>(FFormats->size()) &&
      (*FFormats)[index]->RefCount > 0)
    (*FFormats)[index]->RefCount--;
  // FTextLength - i bytes are the characters after i plus the terminator.
  std::memmove(FText + i, FText + i + 1, static_cast<size_t>(FTextLength - i));  // with the terminator
  std::memmove(FCharFormats + i, FCharFormats + i + 1,
               static_cast<size_t>(FTextLength - i) * sizeof(int32_t));
  FTextLength--;
  ClearMeasures(i);
}

void TRVTextControl::DeleteSelection() {
  if (ChangesRefused()) return;
  // An empty selection is FSelStart >= FSelEnd; the clears elsewhere set both to 0.
  if (FSelStart >= FSelEnd) return;
  const int32_t from = std::clamp(FSelStart, 0, FTextLength), to = std::clamp(FSelEnd, 0, FTextLength);
  // Deleting from the end backwards keeps the positions still to delete valid.
  for (int32_t i = to - 1; i >= from; --i) DeleteChar(i);
  FCaret = from;
  FSelStart = FSelEnd = 0;
}

void TRVTextControl::LayOutPending() {
  // Keys and clicks can come faster than paints: the positions they need must be current.
  platform::TCustomControl::Update();
}

void TRVTextControl::Update() {
  // Unlike the base Update used by LayOutPending, this drops every measure and only schedules a
  // paint.
  ClearMeasures(0);
  Invalidate();
}

// ---------------------------------------------------------------------------------------
// Caret movement

void TRVTextControl::CaretLeft() {
  if (ChangesRefused()) return;
  if (FCaret > 0) FCaret--;
}

void TRVTextControl::CaretRight() {
  if (ChangesRefused()) return;
  if (FCaret < FTextLength) FCaret++;
}

// Codes up to 32 count as spaces: skips them leftwards, then the word before them.
void TRVTextControl::CaretWordLeft() {
  if (ChangesRefused()) return;
  auto code = [&](int32_t i) { return static_cast<uint8_t>(FText[i]); };
  int32_t c = FCaret;
  while (c > 0 && code(c - 1) <= 32) c--;
  while (c > 0 && code(c - 1) > 32) c--;
  // Clamped to FTextLength - 1: in "ab cd" with the caret at 5 it skips "cd" and lands at 3.
  FCaret = std::clamp(c, 0, std::max(FTextLength - 1, 0));
}

void TRVTextControl::CaretWordRight() {
  if (ChangesRefused()) return;
  auto code = [&](int32_t i) { return static_cast<uint8_t>(FText[i]); };
  int32_t c = FCaret;
  // One step right first, then spaces, then the rest of the word; in "ab cd" from 0 it lands at 2,
  // after "ab".
  if (c < FTextLength) c++;
  while (c < FTextLength && code(c) <= 32) c++;
  while (c < FTextLength && code(c) > 32) c++;
  // Clamped to FTextLength - 1, so from 2 in "ab cd" the walk reaches 5 and stops at 4.
  FCaret = std::clamp(c, 0, std::max(FTextLength - 1, 0));
}

void TRVTextControl::CaretLineStart() {
  if (ChangesRefused()) return;
  if (!FCharY) return;
  int32_t c = FCaret;
  while (c > 0 && FCharY[c - 1] >= FCaretY) c--;
  FCaret = c;
}

void TRVTextControl::CaretLineEnd() {
  if (ChangesRefused()) return;
  if (!FCharY) return;
  int32_t c = FCaret;
  while (c < FTextLength && FCharY[c + 1] == FCaretY) c++;
  FCaret = c;
}

void TRVTextControl::CaretLineUp() {
  if (ChangesRefused()) return;
  if (!FCharY) return;
  int32_t c = FCaret - 1;
  while (c >= 0 && !(FCharY[c] >= 0 && FCharY[c] < FCaretY)) c--;
  if (c < 0) return;
  const int32_t lineY = FCharY[c];
  const int32_t last = c;
  while (c > 0 && FCharY[c] == lineY && FCharX[c] > FCaretX) c--;
  if (FCharY[c] != lineY) {
    c = last;  // the walk left the line: its last character
  } else if (c + 1 <= last && FCharY[c + 1] == lineY &&
             std::abs(FCharX[c + 1] - FCaretX) < std::abs(FCharX[c] - FCaretX)) {
    c++;
  }
  FCaret = c;
}

void TRVTextControl::CaretLineDown() {
  if (ChangesRefused()) return;
  if (!FCharY) return;
  int32_t c = FCaret + 1;
  while (c <= FTextLength && !(FCharY[c] > FCaretY)) c++;
  if (c > FTextLength) return;
  const int32_t lineY = FCharY[c];
  const int32_t first = c;
  while (c < FTextLength && FCharY[c] == lineY && FCharX[c] < FCaretX) c++;
  if (FCharY[c] != lineY) {
    c--;  // the walk left the line: its last character
  } else if (c - 1 >= first && FCharY[c - 1] == lineY &&
             std::abs(FCharX[c - 1] - FCaretX) < std::abs(FCharX[c] - FCaretX)) {
    c--;
  }
  FCaret = c;
}

void TRVTextControl::CaretFromPoint(int32_t X, int32_t Y) {
  if (ChangesRefused()) return;
  if (!FCharY) return;
  // The first character of a line below Y (or the end), then back to the last character of the
  // line that holds Y; then left while X lies left of the character.
  int32_t c = 0;
  while (c < FTextLength && !(FCharY[c] > Y)) c++;
  if (c > 0 && FCharY[c] > Y) c--;
  while (c > 0 && X < FCharX[c] - 1) c--;
  FCaret = std::max(c, 0);
  // Typing goes on with the format of the character before the caret.
  GetCharFormat(FCaret - 1, *FCurrentFormat);
}

void TRVTextControl::ExtendSelection(int32_t Old, bool Shift) {
  if (ChangesRefused()) return;
  if (!Shift) {
    FSelStart = FSelEnd = 0;
    return;
  }
  // FSelEnd of 0 means no selection: the new one runs from the old caret to the new one.
  if (FSelEnd == 0) {
    FSelStart = Old;
    FSelEnd = FCaret;
  } else if (FCaret > Old) {
    if (FCaret > FSelEnd)
      FSelEnd = FCaret;
    else
      FSelStart = FCaret;
  } else if (FCaret < Old) {
    if (FCaret < FSelStart)
      FSelStart = FCaret;
    else
      FSelEnd = FCaret;
  }
  if (FSelEnd < FSelStart) std::swap(FSelStart, FSelEnd);
}

// ---------------------------------------------------------------------------------------
// Format commands

template <class Change>
void TRVTextControl::ChangeSelectionFormat(Change change) {
  const int32_t from = std::clamp(FSelStart, 0, FTextLength), to = std::clamp(FSelEnd, 0, FTextLength);
  // Each selected character's format is copied, changed and stored again, so SetCharFormat finds
  // or adds the record it now needs.
  for (int32_t i = from; i < to; ++i) {
    TRVCharFormat f;
    GetCharFormat(i, f);
    change(f);
    SetCharFormat(i, f);
  }
  // The current format changes too, so text typed next follows the change.
  change(*FCurrentFormat);
}

void TRVTextControl::SetAlignment(uint8_t A) {
  if (ChangesRefused()) return;
  // The paragraph of the caret, whatever the selection.
  int32_t from = std::clamp(FCaret, 0, FTextLength), to = from;
  while (from > 0 && FText[from - 1] != 10) from--;
  while (to < FTextLength && FText[to] != 10) to++;
  for (int32_t i = from; i < to; ++i) {
    TRVCharFormat f;
    GetCharFormat(i, f);
    f.Alignment = A;
    SetCharFormat(i, f);
  }
  FCurrentFormat->Alignment = A;
}

void TRVTextControl::ToggleFontStyle(uint8_t Bit) {
  if (ChangesRefused()) return;
  const uint8_t mask = static_cast<uint8_t>(1u << Bit);
  // With no selection only the format typing goes on with changes.
  if (FSelStart >= FSelEnd || FTextLength == 0) {
    FCurrentFormat->FontStyle ^= mask;
    return;
  }
  // The first selected character decides, and every selected character takes its style.
  TRVCharFormat first;
  GetCharFormat(FSelStart, first);
  // Example: if the first selected character has the bit set, every selected character ends up
  // with the first one's style without it.
  const uint8_t style = static_cast<uint8_t>(first.FontStyle ^ mask);
  ChangeSelectionFormat([style](TRVCharFormat& f) { f.FontStyle = style; });
}

void TRVTextControl::ChangeFontHeights(int Step) {
  // Step -1: smaller (a negative height grows towards 0), +1: larger.
  ChangeSelectionFormat([Step](TRVCharFormat& f) {
    // A height of 0 becomes 1; otherwise the height moves by Step away from or towards 0 and is
    // clamped to kMaxFontHeight either way, so -5 becomes -4 for Step -1.
    if (f.FontHeight == 0)
      f.FontHeight = 1;
    else if (f.FontHeight < 0)
      f.FontHeight = std::max(f.FontHeight - Step, -kMaxFontHeight);
    else
      f.FontHeight = std::min(f.FontHeight + Step, kMaxFontHeight);
  });
}

void TRVTextControl::QueueDialog(void (TRVTextControl::*Dialog)()) {
  const int64_t session = textSession_;
  // Runs once the current event has returned; with this as context the call is dropped if the
  // control is destroyed first.
  QTimer::singleShot(0, this, [this, Dialog, session] {
    // Dropped if the text changed, went away or became fixed-format while queued.
    if (session != textSession_ || !FText || FFixedFormat) return;
    (this->*Dialog)();
  });
}

void TRVTextControl::FontDialog() {
  platform::TFont font;
  font.Name = common::Cp1252ToUtf8(CharFormatFontName(*FCurrentFormat));
  font.SetHeight(FCurrentFormat->FontHeight);
  font.Style.Bold = FCurrentFormat->FontStyle & rvfsBold;
  font.Style.Italic = FCurrentFormat->FontStyle & rvfsItalic;
  font.Style.Underline = FCurrentFormat->FontStyle & rvfsUnderline;
  font.Style.StrikeOut = FCurrentFormat->FontStyle & rvfsStrikeOut;
  font.Color = FCurrentFormat->FontColor;
  // The dialog's loop may free the control (a delete asked meanwhile) or end the edit.
  const QPointer<TRVTextControl> self(this);
  const int64_t session = textSession_;
  if (!RunModalOutsideOperations([&] { return platform::ExecuteFontDialog(this, font); })) return;
  if (!self || session != textSession_ || !FText) return;
  const std::string name = common::Utf8ToCp1252(font.Name);
  // A height out of range from the dialog is clamped to kMaxFontHeight.
  const int32_t height = std::clamp(font.Height(), -kMaxFontHeight, kMaxFontHeight);
  const uint8_t style = static_cast<uint8_t>(
      (font.Style.Bold ? rvfsBold : 0) | (font.Style.Italic ? rvfsItalic : 0) |
      (font.Style.Underline ? rvfsUnderline : 0) | (font.Style.StrikeOut ? rvfsStrikeOut : 0));
  const int32_t color = font.Color;
  ChangeSelectionFormat([&](TRVCharFormat& f) {
    SetCharFormatFontName(f, name);
    f.FontHeight = height;
    f.FontStyle = style;
    f.FontColor = color;
  });
  Update();
}

void TRVTextControl::ColorDialog() {
  platform::TColor color = FCurrentFormat->BackColor;
  const QPointer<TRVTextControl> self(this);
  const int64_t session = textSession_;
  // A cancelled or refused dialog changes nothing.
  if (!RunModalOutsideOperations([&] { return platform::ExecuteColorDialog(this, color); })) return;
  if (!self || session != textSession_ || !FText) return;
  ChangeSelectionFormat([color](TRVCharFormat& f) { f.BackColor = color; });
  Update();
}

// ---------------------------------------------------------------------------------------
// Keys

void TRVTextControl::KeyPress(char32_t& Key) {
  if (ChangesRefused()) return;
  // The character in the program's code page; one it lacks becomes "?".
  const int cp = common::CodePointToCp1252(Key);
  // Example: a character outside the code page is typed as "?".
  const uint8_t c = cp < 0 ? uint8_t('?') : static_cast<uint8_t>(cp);
  // Control codes below 32 and 127 insert nothing, but the control still paints and the key is
  // still taken.
  if (c > 31 && c != 127) {
    DeleteSelection();
    // In overwrite mode the character under the caret goes first; at the end of the text nothing
    // is deleted.
    if (!FInsertMode) DeleteChar(FCaret);
    InsertChar(static_cast<char>(c));
  }
  Paint();
  Key = 0;  // handled here
}

void TRVTextControl::KeyDown(uint16_t& Key, TShiftState Shift) {
  if (ChangesRefused()) return;
  using namespace platform;
  // Line moves read the measured positions, so they are brought up to date before any key acts.
  LayOutPending();
  const int32_t old = FCaret;
  const bool ctrl = Shift.Contains(ssCtrl);
  bool move = false;
  switch (Key) {
    case VK_BACK:
      if (FSelStart < FSelEnd) {
        DeleteSelection();
      } else if (FCaret > 0) {
        // Backspace steps left and deletes the character there.
        FCaret--;
        DeleteChar(FCaret);
      }
      Update();
      break;
    case VK_RETURN:
      // A line break is stored as a single line feed.
      InsertChar(10);
      Update();
      break;
    case VK_END:
      ctrl ? void(FCaret = FTextLength) : CaretLineEnd();
      move = true;
      break;
    case VK_HOME:
      ctrl ? void(FCaret = 0) : CaretLineStart();
      move = true;
      break;
    case VK_LEFT:
      ctrl ? CaretWordLeft() : CaretLeft();
      move = true;
      break;
    case VK_RIGHT:
      ctrl ? CaretWordRight() : CaretRight();
      move = true;
      break;
    case VK_UP:
      CaretLineUp();
      move = true;
      break;
    case VK_DOWN:
      CaretLineDown();
      move = true;
      break;
    case VK_INSERT:
      FInsertMode = !FInsertMode;
      break;
    case VK_DELETE:
      if (FSelStart < FSelEnd)
        DeleteSelection();
      else
        DeleteChar(FCaret);
      Update();
      break;
    case VK_F1:
    // F1 and the key after it, with Shift, make the selected text smaller and larger.
    case VK_F1 + 1:
      if (Shift.Contains(ssShift)) {
        ChangeFontHeights(Key == VK_F1 ? -1 : 1);
        Update();
      }
      break;
    default:
      break;
  }
  // Only a move that changed the caret takes up the format before it and extends or clears the
  // selection.
  if (move && FCaret != old) {
    GetCharFormat(FCaret - 1, *FCurrentFormat);
    ExtendSelection(old, Shift.Contains(ssShift));
    Update();
  }

  const TShortCut shortcut = ShortCut(Key, Shift);
  int slot = -1;
  // Matched apart from the first switch, so a key may act there and as a shortcut.
  for (int i = 0; i < 12; ++i)
    if (shortcut != scNone && TextControlShortcuts[i] == shortcut) {
      slot = i;
      break;
    }
  switch (slot) {
    case scL:
    case scR:
    case scE:
    case scJ:
      SetAlignment(slot == scL ? rvtaLeft : slot == scR ? rvtaRight : slot == scE ? rvtaCenter : rvtaJustify);
      Update();
      break;
    case scC:
      CopyToClipboard();
      break;
    case scX:
      CopyToClipboard();
      DeleteSelection();
      Update();
      break;
    case scV:
      DeleteSelection();
      PasteFromClipboard();
      Update();
      break;
    case scF:
      if (!FFixedFormat) QueueDialog(&TRVTextControl::FontDialog);
      break;
    case scB:
    case scI:
    case scU:
      ToggleFontStyle(slot == scB ? 0 : slot == scI ? 1 : 2);
      Update();
      break;
    case scG:
      if (!FFixedFormat) QueueDialog(&TRVTextControl::ColorDialog);
      break;
    default:
      break;
  }
  // The base class sees every key after the editor has acted on it.
  TCustomControl::KeyDown(Key, Shift);
}

bool TRVTextControl::WantSpecialKey(uint16_t Key, TShiftState Shift) {
  // Tab and the key codes from VK_PRIOR to VK_DOWN are claimed and sent to KeyUp; others return
  // false.
  if (Key != platform::VK_TAB && (Key < platform::VK_PRIOR || Key > platform::VK_DOWN)) return false;
  uint16_t key = Key;
  KeyUp(key, Shift);
  return true;
}

void TRVTextControl::keyPressEvent(QKeyEvent* event) {
  // Keys stay with the editor: none reaches the window below it.
  TCustomControl::keyPressEvent(event);
  event->accept();
}

void TRVTextControl::WMCut() {
  if (ChangesRefused()) return;
  uint16_t key = 'X';
  // Goes through the shortcut table: it acts only if a slot holds Ctrl+X.
  KeyDown(key, platform::ssCtrl);
}

void TRVTextControl::WMCopy() {
  // KeyDown checks ChangesRefused itself, so copy is refused when changes are, and acts only if a
  // slot holds Ctrl+C.
  uint16_t key = 'C';
  KeyDown(key, platform::ssCtrl);
}

void TRVTextControl::WMPaste() {
  if (ChangesRefused()) return;
  uint16_t key = 'V';
  KeyDown(key, platform::ssCtrl);
}

// ---------------------------------------------------------------------------------------
// Mouse and focus

void TRVTextControl::MouseDown(platform::TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!Focused()) SetFocus();
  LayOutPending();
  // Shift-click selects from the previous anchor to the point, then that point becomes the anchor.
  if (Shift.Contains(platform::ssShift)) {
    SelectFromAnchor(X, Y);
    FAnchorX = X;
    FAnchorY = Y;
  } else {
    FAnchorX = X;
    FAnchorY = Y;
    FSelStart = FSelEnd = 0;
    CaretFromPoint(X, Y);
  }
  Update();
  FireCursorMoved();
  // The second press of a double click selects the word under it.
  if (Shift.Contains(platform::ssDouble) && Button == platform::mbLeft) SelectWordAtCaret();
}

void TRVTextControl::EnterWindowEvent() {
  TRVView* view = dynamic_cast<TRVView*>(parentWidget());
  // Each enter pushes its view, null included, so the matching leave goes to the same view even if
  // the parent changed meanwhile.
  FEventViews.push_back(view);
  if (view) view->EnterWindowEvent();
}

void TRVTextControl::LeaveWindowEvent() {
  TRVView* view = FEventViews.back();
  FEventViews.pop_back();
  if (view) view->LeaveWindowEvent();
}

void TRVTextControl::FireCursorMoved() {
  FOnCursorMoved.FireIn(dynamic_cast<TRVView*>(parentWidget()), this);
}

bool TRVTextControl::ChangesRefused(const char* At) {
  TRVView* view = dynamic_cast<TRVView*>(parentWidget());
  // Without a TRVView parent nothing refuses changes.
  return view && view->ChangesRefused(At);
}

void TRVTextControl::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  // Only a drag with a button held changes the selection.
  if (!(Shift.Contains(platform::ssLeft) || Shift.Contains(platform::ssRight) ||
        Shift.Contains(platform::ssMiddle)))
    return;
  LayOutPending();
  // The selection is rebuilt from the anchor on every move.
  FSelStart = FSelEnd = 0;
  SelectFromAnchor(X, Y);
  FireCursorMoved();
}

void TRVTextControl::SelectFromAnchor(int32_t X, int32_t Y) {
  // The anchor's position gives the selection's other end.
  CaretFromPoint(FAnchorX, FAnchorY);
  const int32_t previous = FCaret;
  CaretFromPoint(X, Y);
  if (FCaret != previous) {
    ExtendSelection(previous, true);
    Update();
  }
}

void TRVTextControl::SelectWordAtCaret() {
  if (FTextLength <= 0) return;
  LayOutPending();
  FSelStart = FSelEnd = 0;
  CaretWordLeft();
  const int32_t start = FCaret;
  CaretWordRight();
  while (FCaret > 0 && static_cast<uint8_t>(FText[FCaret]) < 33) FCaret--;
  FCaret = std::min(FCaret + 1, FTextLength);
  GetCharFormat(FCaret - 1, *FCurrentFormat);
  FSelStart = start;
  FSelEnd = FCaret;
  Update();
}

void TRVTextControl::Resize() {
  TCustomControl::Resize();
  // Every measure is cleared and a paint is scheduled after a resize.
  Update();
}

void TRVTextControl::Enter() {
  TCustomControl::Enter();
  Invalidate();  // the caret appears with the next paint
}

void TRVTextControl::Exit() {
  TCustomControl::Exit();
  // Restores the pixels under the caret and stops the blink on losing focus.
  DestroyCaret();
}

// ---------------------------------------------------------------------------------------
// Clipboard

void TRVTextControl::CopyToClipboard() {
  const int32_t from = std::clamp(FSelStart, 0, FTextLength), to = std::clamp(FSelEnd, 0, FTextLength);
  // An empty selection or a clipboard that does not open copies nothing.
  if (from >= to || !platform::OpenClipboardRetry()) return;
  const std::string_view text(FText + from, static_cast<size_t>(to - from));
  // Plain text: Unicode from the one-byte text, each line break as 13 10.
  std::string lines;
  for (char c : text) {
    // Each line feed is written as 13 10 in the plain text.
    if (c == 10) lines.push_back(13);
    lines.push_back(c);
  }
  const std::u16string plain = common::Utf8ToUtf16(common::Cp1252ToUtf8(lines));
  std::vector<TRVCharFormat> formats(text.size());
  for (int32_t i = from; i < to; ++i) GetCharFormat(i, formats[i - from]);
  std::vector<platform::TClipboardBlock> blocks;
  // The formatted block goes only when its format is registered.
  if (TextMemoClipboardFormat != 0)
    blocks.push_back({TextMemoClipboardFormat, BuildTextMemoBlock(text, formats)});
  platform::Clipboard().Put(blocks, &plain);
}

void TRVTextControl::PasteFromClipboard() {
  if (ChangesRefused()) return;
  if (!platform::OpenClipboardRetry()) return;
  platform::TSystemClipboard& clipboard = platform::Clipboard();
  std::vector<uint8_t> block;
  std::string text;
  std::vector<TRVCharFormat> formats;
  // The formatted block wins; if it is missing or does not parse, the plain text is used.
  if (TextMemoClipboardFormat != 0 && clipboard.GetBytes(TextMemoClipboardFormat, block) &&
      ParseTextMemoBlock(block, text, formats)) {
    InsertFormattedText(text, formats);
    return;
  }
  std::u16string plain;
  if (!clipboard.GetText(plain)) return;
  for (char c : common::Utf8ToCp1252(common::Utf16ToUtf8(plain)))
    if (c != 13) InsertChar(c);
}

// ---------------------------------------------------------------------------------------
// The caret: a bar inverted on the window surface, blinking at the cursor flash time.

void TRVTextControl::InvertCaret() {
  platform::TBitmap& surface = Surface();
  // Clipped to the surface, so a caret partly outside inverts only the part inside.
  const platform::TRect r{std::max(caretRect_.Left, 0), std::max(caretRect_.Top, 0),
                          std::min(caretRect_.Right, surface.Width()),
                          std::min(caretRect_.Bottom, surface.Height())};
  if (r.Left < r.Right && r.Top < r.Bottom) {
    const int bpp = surface.BitsPerPixel() / 8;
    for (int y = r.Top; y < r.Bottom; ++y) {
      uint8_t* row = surface.ScanLine(y);
      for (int x = r.Left; x < r.Right; ++x)
        for (int b = 0; b < 3; ++b) row[x * bpp + b] = static_cast<uint8_t>(~row[x * bpp + b]);
    }
    SurfaceChanged(r);
  }
  // Flips even when nothing lay on the surface, so the state follows the calls.
  caretInverted_ = !caretInverted_;
}

void TRVTextControl::CreateCaret(int32_t Height) {
  DestroyCaret();
  caretCreated_ = true;
  // One pixel wide; a negative height becomes 0.
  caretRect_ = platform::Bounds(0, 0, 1, std::max(Height, 0));  // the system's default width
}

void TRVTextControl::SetCaretPos(int32_t X, int32_t Y) {
  if (!caretCreated_) return;
  const bool shown = caretInverted_;
  // Erased at the old place and drawn at the new, so no inverted pixels are left behind.
  if (shown) InvertCaret();
  caretRect_ = platform::Bounds(X, Y, caretRect_.Width(), caretRect_.Height());
  if (shown) InvertCaret();
}

void TRVTextControl::ShowCaret() {
  if (!caretCreated_ || caretVisible_) return;
  caretVisible_ = true;
  if (!caretInverted_) InvertCaret();
  const int flash = QGuiApplication::styleHints()->cursorFlashTime();
  // Half the flash time per flip gives one on-and-off cycle per flash time; a flash time of 0 or
  // less leaves the caret drawn without blinking.
  if (flash > 0) caretTimer_.start(flash / 2);
}

void TRVTextControl::DestroyCaret() {
  caretTimer_.stop();
  if (caretInverted_) InvertCaret();
  caretVisible_ = false;
  caretCreated_ = false;
}

}  // namespace rv
