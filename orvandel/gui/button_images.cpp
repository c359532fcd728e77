/*
 * Draws the eight button glyphs with QPainter at run time instead of loading image files.
 * ButtonImage paints a 32 x 16 transparent strip: the glyph once in the name's own colours, then
 * again in fixed greys after shifting the painter one frame to the right. ButtonIcon cuts that
 * strip back into its two frames and registers them as the Normal and Disabled icon modes. A name
 * outside ButtonImageNames yields a null pixmap and an empty icon, so DrawGlyph and NormalColours
 * only ever see the listed names.
 */
#include "orvandel/gui/button_images.h"

#include <QPainter>
#include <QPainterPath>

namespace orvandel::gui {
namespace {

// The side of one square frame in pixels; the strip is two frames wide, and ButtonIcon cuts at
// this same width.
constexpr int kFrame = 16;

// Draws the glyph of `name` into a 16 x 16 frame in the colours given.
void DrawGlyph(QPainter& g, const QString& name, const QColor& ink, const QColor& fill) {
  g.setRenderHint(QPainter::Antialiasing, true);
  const QPen pen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  g.setPen(pen);
  g.setBrush(Qt::NoBrush);
  // Each branch sets a brush before its filled shapes and NoBrush before open strokes; a name with
  // no branch leaves the frame empty.
  if (name == "INFO") {  // a round "i"
    g.setBrush(fill);
    g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    // The "i" is white whatever ink is passed, so the disabled frame keeps a white letter on a
    // grey disk.
    g.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    g.drawPoint(QPointF(8, 4.8));
    g.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
  } else if (name == "MASTER") {  // three level bars, rising
    g.setBrush(fill);
    g.drawRect(QRectF(2.5, 9.5, 3, 4));
    g.drawRect(QRectF(6.5, 6.5, 3, 7));
    g.drawRect(QRectF(10.5, 2.5, 3, 11));
  } else if (name == "MIC") {  // a microphone on its stand
    g.setBrush(fill);
    g.drawRoundedRect(QRectF(5.5, 1.5, 5, 8), 2.5, 2.5);
    g.setBrush(Qt::NoBrush);
    QPainterPath cup;
    cup.moveTo(3.5, 7.5);
    cup.cubicTo(3.5, 12.5, 12.5, 12.5, 12.5, 7.5);
    g.drawPath(cup);
    g.drawLine(QPointF(8, 11.5), QPointF(8, 14.5));
    g.drawLine(QPointF(5.5, 14.5), QPointF(10.5, 14.5));
  } else if (name == "HDS") {  // a headset: band and two ear cups
    QPainterPath band;
    band.moveTo(2.5, 10);
    band.cubicTo(2.5, 1.5, 13.5, 1.5, 13.5, 10);
    g.drawPath(band);
    g.setBrush(fill);
    g.drawRoundedRect(QRectF(1.5, 8.5, 3.5, 6), 1.2, 1.2);
    g.drawRoundedRect(QRectF(11, 8.5, 3.5, 6), 1.2, 1.2);
  } else if (name == "OPEN") {  // an arrow into a tray: fetch
    g.drawLine(QPointF(8, 1.5), QPointF(8, 9.5));
    g.drawLine(QPointF(4.5, 6.5), QPointF(8, 10));
    g.drawLine(QPointF(11.5, 6.5), QPointF(8, 10));
    g.setBrush(fill);
    g.drawRoundedRect(QRectF(1.5, 11.5, 13, 3), 1, 1);
  } else if (name == "SAVE") {  // a disk
    g.setBrush(fill);
    g.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
    g.setBrush(Qt::white);
    g.drawRect(QRectF(4.5, 1.5, 7, 4.5));
    g.drawRect(QRectF(4, 9, 8, 5.5));
  } else if (name == "CNT") {  // a plug
    g.setBrush(fill);
    g.drawRoundedRect(QRectF(3.5, 5.5, 9, 6), 1.5, 1.5);
    g.drawLine(QPointF(6, 1.5), QPointF(6, 5.5));
    g.drawLine(QPointF(10, 1.5), QPointF(10, 5.5));
    g.drawLine(QPointF(8, 11.5), QPointF(8, 14.5));
  } else if (name == "RST") {  // a circular arrow
    QPainterPath arc;
    // arcMoveTo only places the start point at 60 degrees; the 290-degree sweep then ends at 350
    // degrees, leaving a 70-degree gap, and the filled triangle below sits at the start of the
    // arc.
    arc.arcMoveTo(QRectF(2.5, 2.5, 11, 11), 60);
    arc.arcTo(QRectF(2.5, 2.5, 11, 11), 60, 290);
    g.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
    g.drawPath(arc);
    // The arrowhead is filled with the ink colour and drawn without an outline.
    g.setPen(Qt::NoPen);
    g.setBrush(ink);
    g.drawPolygon(QPolygonF({QPointF(9.0, 0.8), QPointF(14.2, 3.2), QPointF(9.6, 6.4)}));
  }
}

struct Palette {
  QColor ink;
  QColor fill;
};

// Any name not matched above falls through to the red pair, which is the one RST gets.
Palette NormalColours(const QString& name) {
  if (name == "INFO") return {QColor(22, 86, 160), QColor(36, 120, 210)};
  if (name == "MASTER") return {QColor(32, 96, 40), QColor(84, 170, 72)};
  if (name == "MIC") return {QColor(90, 52, 130), QColor(150, 110, 200)};
  if (name == "HDS") return {QColor(150, 80, 20), QColor(230, 150, 60)};
  if (name == "OPEN") return {QColor(20, 100, 140), QColor(90, 170, 210)};
  if (name == "SAVE") return {QColor(40, 60, 110), QColor(80, 110, 180)};
  if (name == "CNT") return {QColor(20, 120, 60), QColor(70, 180, 100)};
  return {QColor(170, 50, 40), QColor(220, 90, 70)};  // RST
}

}  // namespace

const QStringList& ButtonImageNames() {
  // Built once on the first call and shared after that; ButtonImage checks names against this
  // list.
  static const QStringList names{"INFO", "MASTER", "MIC", "HDS", "OPEN", "SAVE", "CNT", "RST"};
  return names;
}

QPixmap ButtonImage(const QString& name) {
  if (!ButtonImageNames().contains(name)) return {};
  // Two frames side by side: 32 pixels wide, 16 high, transparent until drawn on.
  QPixmap image(2 * kFrame, kFrame);
  image.fill(Qt::transparent);
  QPainter g(&image);
  const Palette normal = NormalColours(name);
  DrawGlyph(g, name, normal.ink, normal.fill);
  // Shifting the painter lets the second DrawGlyph call reuse the same 0 to 16 coordinates and
  // land in the right-hand frame.
  g.translate(kFrame, 0);
  // The disabled frame uses fixed greys for every name instead of the name's palette.
  DrawGlyph(g, name, QColor(150, 150, 150), QColor(200, 200, 200));
  return image;
}

QIcon ButtonIcon(const QString& name) {
  const QPixmap image = ButtonImage(name);
  if (image.isNull()) return {};
  QIcon icon;
  // The left 16 x 16 square becomes the normal image and the right one the disabled image; a null
  // strip for an unknown name has already returned an empty icon.
  icon.addPixmap(image.copy(0, 0, kFrame, kFrame), QIcon::Normal);
  icon.addPixmap(image.copy(kFrame, 0, kFrame, kFrame), QIcon::Disabled);
  return icon;
}

}  // namespace orvandel::gui
