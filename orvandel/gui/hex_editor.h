// A hex editor of fixed-size data: 16 bytes a row, "0x" offsets, the bytes in hexadecimal and as
// characters. Bytes are overwritten in place, never inserted or deleted; changed bytes are drawn
// in maroon on a light background.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QFont>
#include <cstdint>
#include <vector>

namespace orvandel::gui {

class HexEditor : public QAbstractScrollArea {
  Q_OBJECT

 public:
  static constexpr int kBytesPerRow = 16;

  explicit HexEditor(QWidget* parent = nullptr);

  // Replaces the data; no byte counts as changed and the cursor goes to the first byte.
  void SetData(const QByteArray& data);
  const QByteArray& Data() const { return data_; }
  // Overwrites one byte (inside the data only) and marks it changed.
  void SetByte(int offset, uint8_t value);
  bool IsChanged(int offset) const;

  // The cursor's byte: 0 ... size - 1 (0 for empty data).
  int CursorPosition() const { return cursor_; }
  void SetCursorPosition(int position);
  // Whether typing goes to the character column instead of the hexadecimal one.
  bool CharacterColumn() const { return inChars_; }

  // "0x0010" for 16 with four digits.
  static QString OffsetText(int offset, int digits);

 signals:
  void SelectionChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  int Rows() const;
  int VisibleRows() const;
  int CharWidth() const;
  // Hexadecimal digits of the offsets: four, more when the data needs them.
  int OffsetDigits() const;
  int LineHeight() const;
  int HexX(int column) const;
  int CharsX(int column) const;
  void UpdateScrollBar();
  void EnsureCursorVisible();
  void MoveCursor(int position, bool resetNibble = true);
  void Overwrite(int offset, uint8_t value);

  QByteArray data_;
  std::vector<bool> changed_;
  int cursor_ = 0;
  bool lowNibble_ = false;  // the next hex digit goes into the low half of the byte
  bool inChars_ = false;
  QFont font_;
};

}  // namespace orvandel::gui
