/*
 * A scroll area that paints fixed-size binary data itself as offsets, hexadecimal cells and
 * characters, and lets the user overwrite bytes but never change their count. The bytes live in
 * data_ with a parallel changed_ flag per byte; every edit, whether through SetByte, a typed digit
 * or a typed character, goes through Overwrite. Every cursor move goes through MoveCursor, which
 * clamps the position, scrolls its row into view, repaints and emits SelectionChanged. HexX and
 * CharsX derive every x position from the font's digit width and the offset digit count, and
 * paintEvent, mousePressEvent and UpdateScrollBar all rely on them, so layout changes belong
 * there. The vertical scroll bar counts rows while the horizontal one counts pixels.
 */
#include "orvandel/gui/hex_editor.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace orvandel::gui {
namespace {

constexpr int kMargin = 6;
const QColor kChangedText(128, 0, 0);         // maroon
const QColor kChangedBack(0xFF, 0xFF, 0xA8);  // colour value 11075583 (blue, green, red)
const QColor kGrid(222, 222, 222);
const QColor kOffsetText(70, 70, 120);
const QColor kCursorFocused(51, 153, 255);
const QColor kCursorUnfocused(200, 200, 200);

// Returns 0 to 15 for a hexadecimal digit of either case and -1 otherwise; characters beyond
// Latin-1 become 0 in toLatin1 and so also give -1.
int HexDigitValue(QChar c) {
  const char a = c.toLatin1();
  if (a >= '0' && a <= '9') return a - '0';
  if (a >= 'a' && a <= 'f') return a - 'a' + 10;
  if (a >= 'A' && a <= 'F') return a - 'A' + 10;
  return -1;
}

}  // namespace

HexEditor::HexEditor(QWidget* parent) : QAbstractScrollArea(parent) {
  // CharWidth and LineHeight measure this font, so every column position and row height follows
  // from it.
  font_ = QFont("Courier New");
  font_.setStyleHint(QFont::TypeWriter);
  font_.setFixedPitch(true);
  font_.setPixelSize(15);
  viewport()->setFont(font_);
  setFocusPolicy(Qt::StrongFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void HexEditor::SetData(const QByteArray& data) {
  data_ = data;
  // changed_ is rebuilt to the new length with every flag false; paintEvent and Overwrite index it
  // without a bounds check, so it must always match data_ in size.
  changed_.assign(static_cast<size_t>(data_.size()), false);
  cursor_ = 0;
  lowNibble_ = false;
  // The view returns to the top before UpdateScrollBar recomputes the range for the new row count.
  verticalScrollBar()->setValue(0);
  UpdateScrollBar();
  viewport()->update();
  emit SelectionChanged();
}

void HexEditor::SetByte(int offset, uint8_t value) {
  // Offsets outside the data are ignored silently, because Overwrite itself does no range check.
  if (offset < 0 || offset >= data_.size()) return;
  Overwrite(offset, value);
}

bool HexEditor::IsChanged(int offset) const {
  return offset >= 0 && offset < static_cast<int>(changed_.size()) &&
         changed_[static_cast<size_t>(offset)];
}

void HexEditor::Overwrite(int offset, uint8_t value) {
  // Writing a byte's existing value leaves its flag untouched, so retyping the same digits marks
  // nothing; a flag once set is never cleared here, even if the original value is typed back.
  if (static_cast<uint8_t>(data_[offset]) != value) {
    data_[offset] = static_cast<char>(value);
    changed_[static_cast<size_t>(offset)] = true;
  }
  viewport()->update();
}

void HexEditor::SetCursorPosition(int position) { MoveCursor(position); }

QString HexEditor::OffsetText(int offset, int digits) {
  // For 16 with four digits: "10" padded to "0010", giving "0x0010"; the unsigned cast keeps the
  // base-16 text free of a minus sign.
  return "0x" + QString::number(static_cast<uint>(offset), 16).toUpper().rightJustified(digits, '0');
}

// Rounds up: 33 bytes give (33 + 15) / 16 = 3 rows, and empty data gives 0.
int HexEditor::Rows() const { return (static_cast<int>(data_.size()) + kBytesPerRow - 1) / kBytesPerRow; }
int HexEditor::CharWidth() const { return QFontMetrics(font_).horizontalAdvance('0'); }
int HexEditor::LineHeight() const { return QFontMetrics(font_).height() + 3; }
// Four pixels are kept for the 2-pixel top inset and the bottom; the result is at least 1 so page
// steps and PageUp/PageDown never move by zero rows.
int HexEditor::VisibleRows() const { return std::max(1, (viewport()->height() - 4) / LineHeight()); }

int HexEditor::OffsetDigits() const {
  int digits = 4;
  while (digits < 8 && (static_cast<int64_t>(data_.size()) - 1) >> (4 * digits) > 0) ++digits;
  return digits;
}

// Hex column c starts after the offsets; a wider gap separates the two halves of a row.
int HexEditor::HexX(int column) const {
  const int w = CharWidth();
  // Two digits plus two thirds of a character: with a 9-pixel digit the stride is 18 + 6 = 24.
  const int stride = 2 * w + (2 * w) / 3;
  // The offset column is "0x", the digits and two spaces wide; with 9-pixel digits and four offset
  // digits, column 8 starts at 6 + 72 + 192 + 4 = 274, the last term being the half-character gap
  // between the row's halves.
  return kMargin + (2 + OffsetDigits() + 2) * w + column * stride + (column >= 8 ? w / 2 : 0);
}

int HexEditor::CharsX(int column) const {
  // The character column begins four characters after the last hex cell starts: its two digits
  // plus a two-character gap.
  return HexX(kBytesPerRow - 1) + 4 * CharWidth() + column * CharWidth();
}

void HexEditor::UpdateScrollBar() {
  // Vertical range in rows: 40 rows with 25 visible give 0 to 15; horizontal range in pixels, up
  // to the right edge of the character column plus the margin.
  verticalScrollBar()->setRange(0, std::max(0, Rows() - VisibleRows()));
  verticalScrollBar()->setPageStep(VisibleRows());
  const int width = CharsX(kBytesPerRow) + kMargin;
  horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void HexEditor::EnsureCursorVisible() {
  // Scrolls as little as possible: a row above the view becomes the top row, and a row below
  // becomes the last visible one.
  const int row = cursor_ / kBytesPerRow;
  QScrollBar* bar = verticalScrollBar();
  if (row < bar->value()) bar->setValue(row);
  else if (row >= bar->value() + VisibleRows()) bar->setValue(row - VisibleRows() + 1);
}

void HexEditor::MoveCursor(int position, bool resetNibble) {
  // For empty data the clamp range is 0 to 0, so the cursor stays at 0.
  const int last = std::max(0, static_cast<int>(data_.size()) - 1);
  cursor_ = std::clamp(position, 0, last);
  if (resetNibble) lowNibble_ = false;
  EnsureCursorVisible();
  viewport()->update();
  emit SelectionChanged();
}

void HexEditor::paintEvent(QPaintEvent*) {
  QPainter g(viewport());
  g.fillRect(viewport()->rect(), palette().base());
  g.setFont(font_);
  // Everything below is drawn in scrolled content coordinates; only the focus frame at the end
  // undoes this shift.
  g.translate(-horizontalScrollBar()->value(), 0);
  const int w = CharWidth();
  const int h = LineHeight();
  const QFontMetrics fm(font_);
  const int first = verticalScrollBar()->value();
  // One row beyond the visible count is drawn so a partly visible bottom row still appears; for
  // empty data this is 0 and the loops draw nothing.
  const int rows = std::min(Rows() - first, VisibleRows() + 1);
  const int bottom = std::max(0, rows) * h + 2;

  // Grid: a line under every row and between the three areas.
  g.setPen(kGrid);
  // Each line sits one pixel above the next row's text area, which starts at r * h + 2.
  for (int r = 1; r <= rows; ++r) g.drawLine(0, r * h + 1, CharsX(kBytesPerRow) + kMargin, r * h + 1);
  g.drawLine(HexX(0) - w, 0, HexX(0) - w, bottom);
  // HexX(8) already includes the extra half-character gap, so this line falls inside the wider
  // space between the two halves of the row.
  g.drawLine(HexX(8) - w / 2, 0, HexX(8) - w / 2, bottom);
  g.drawLine(CharsX(0) - 2 * w + w / 2, 0, CharsX(0) - 2 * w + w / 2, bottom);

  const QColor cursorColour = hasFocus() ? kCursorFocused : kCursorUnfocused;
  for (int r = 0; r < rows; ++r) {
    const int row = first + r;
    const int y = r * h + 2;
    const int baseline = y + fm.ascent() + 1;
    g.setPen(kOffsetText);
    g.drawText(kMargin, baseline, OffsetText(row * kBytesPerRow, OffsetDigits()));
    for (int c = 0; c < kBytesPerRow; ++c) {
      const int offset = row * kBytesPerRow + c;
      if (offset >= data_.size()) break;
      const uint8_t byte = static_cast<uint8_t>(data_[offset]);
      // Read without a check, which relies on changed_ always having data_'s length.
      const bool changed = changed_[static_cast<size_t>(offset)];
      const QRect hexCell(HexX(c) - 1, y, 2 * w + 2, h - 1);
      const QRect charCell(CharsX(c), y, w, h - 1);
      if (changed) {
        g.fillRect(hexCell, kChangedBack);
        g.fillRect(charCell, kChangedBack);
      }
      // The cursor mark is painted before the text, so the digits and character are drawn on top
      // of it.
      if (offset == cursor_) {
        // The active column gets the full mark, the other one a frame.
        const QRect active = inChars_ ? charCell : hexCell;
        const QRect other = inChars_ ? hexCell : charCell;
        g.fillRect(active, cursorColour);
        g.setPen(cursorColour);
        g.drawRect(other.adjusted(0, 0, -1, -1));
        if (!inChars_ && hasFocus()) {
          // The nibble that the next digit replaces is underlined.
          const int nx = HexX(c) + (lowNibble_ ? w : 0);
          g.fillRect(QRect(nx, y + h - 4, w, 2), Qt::white);
        }
      }
      const bool onCursor = offset == cursor_;
      // White on the cursor in the active column, maroon for a changed byte, otherwise the
      // palette's text colour.
      g.setPen(onCursor && !inChars_ ? QColor(Qt::white) : changed ? kChangedText : palette().text().color());
      g.drawText(HexX(c), baseline, QString::number(byte, 16).toUpper().rightJustified(2, '0'));
      // Control characters have no picture: they show as dots.
      const bool control = byte < 0x20 || (byte >= 0x7F && byte < 0xA0);
      const QChar ch = control ? QChar('.') : QChar::fromLatin1(static_cast<char>(byte));
      g.setPen(onCursor && inChars_ ? QColor(Qt::white) : changed ? kChangedText : palette().text().color());
      g.drawText(CharsX(c), baseline, QString(ch));
    }
  }
  if (hasFocus()) {
    // Focus frame.
    g.resetTransform();
    g.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
    g.drawRect(viewport()->rect().adjusted(0, 0, -1, -1));
  }
}

void HexEditor::keyPressEvent(QKeyEvent* event) {
  const int size = static_cast<int>(data_.size());
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Left: MoveCursor(cursor_ - 1); return;
    case Qt::Key_Right: MoveCursor(cursor_ + 1); return;
    // MoveCursor clamps, so Up from byte 5 goes to byte 0 instead of staying put.
    case Qt::Key_Up: MoveCursor(cursor_ - kBytesPerRow); return;
    case Qt::Key_Down: MoveCursor(cursor_ + kBytesPerRow); return;
    case Qt::Key_PageUp: MoveCursor(cursor_ - kBytesPerRow * VisibleRows()); return;
    case Qt::Key_PageDown: MoveCursor(cursor_ + kBytesPerRow * VisibleRows()); return;
    case Qt::Key_Home: MoveCursor(ctrl ? 0 : cursor_ - cursor_ % kBytesPerRow); return;
    case Qt::Key_End:
      // End without Ctrl aims at the row's last column and is clamped on a short last row: with 35
      // bytes and the cursor at 33 it aims at 47 and lands on 34.
      MoveCursor(ctrl ? size - 1 : cursor_ - cursor_ % kBytesPerRow + kBytesPerRow - 1);
      return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      // Tab only toggles the column; focusNextPrevChild returning false keeps it from moving focus
      // to another widget.
      inChars_ = !inChars_;
      lowNibble_ = false;
      viewport()->update();
      return;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
      return;  // the size is fixed
    case Qt::Key_Escape:
      // Ignoring the key passes it on to the parent window.
      event->ignore();  // the window's: it closes
      return;
    default: break;
  }
  const QString text = event->text();
  // Keys without text, Ctrl combinations and any key on empty data go to the base class, so
  // data_[cursor_] below is never read on empty data.
  if (size == 0 || text.isEmpty() || ctrl) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  const QChar c = text.front();
  if (inChars_) {
    // Only characters 0x20 to 0xFF are written; the typed character replaces the byte and the
    // cursor advances.
    if (c.unicode() < 0x20 || c.unicode() > 0xFF) return;
    Overwrite(cursor_, static_cast<uint8_t>(c.unicode()));
    MoveCursor(cursor_ + 1);
    return;
  }
  const int digit = HexDigitValue(c);
  if (digit < 0) return;
  // Worked through: byte 0x3C, typing 'A' gives 0xAC and waits for the low digit; typing '5' then
  // gives 0xA5 and moves on.
  const uint8_t old = static_cast<uint8_t>(data_[cursor_]);
  if (!lowNibble_) {
    Overwrite(cursor_, static_cast<uint8_t>((digit << 4) | (old & 0x0F)));
    lowNibble_ = true;
    viewport()->update();
  } else {
    Overwrite(cursor_, static_cast<uint8_t>((old & 0xF0) | digit));
    // On the last byte the cursor stays and the next digit starts at the high nibble again,
    // overwriting the same byte.
    if (cursor_ + 1 < size) MoveCursor(cursor_ + 1);
    else lowNibble_ = false;
  }
}

void HexEditor::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  // Converts the click to content coordinates: x adds the horizontal pixel scroll, and the row
  // discounts the 2-pixel top inset before adding the first visible row.
  const int x = static_cast<int>(event->position().x()) + horizontalScrollBar()->value();
  const int row = static_cast<int>(event->position().y() - 2) / LineHeight() + verticalScrollBar()->value();
  const int w = CharWidth();
  int column = -1;
  bool chars = false;
  for (int c = 0; c < kBytesPerRow; ++c) {
    // A hex cell's hit area reaches a third of a character past each side of its two digits; a hit
    // in the character column also switches typing to that column.
    if (x >= HexX(c) - w / 3 && x < HexX(c) + 2 * w + w / 3) column = c;
    if (x >= CharsX(c) && x < CharsX(c) + w) {
      column = c;
      chars = true;
    }
  }
  // Clicks on the offsets, between columns or beyond the data leave the cursor and the active
  // column unchanged.
  if (column < 0) return;
  const int offset = row * kBytesPerRow + column;
  if (offset >= data_.size()) return;
  inChars_ = chars;
  MoveCursor(offset);
}

void HexEditor::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // Both ranges depend on the viewport's size, so they are recomputed after every resize.
  UpdateScrollBar();
}

void HexEditor::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The cursor colour and the focus frame depend on focus, so the view repaints when focus is
  // gained or lost.
  viewport()->update();
}

void HexEditor::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

bool HexEditor::focusNextPrevChild(bool) { return false; }  // Tab switches the columns

}  // namespace orvandel::gui
