/*
 * Builds the program icon by painting the same picture at 16, 24, 32, 48 and 64 pixels and adding
 * every pixmap to one QIcon, so each place that shows the icon can use the closest size. Each
 * picture is drawn on a 32-unit grid scaled by u.
 */
#include "orvandel/gui/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

namespace orvandel {

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) {
    QPixmap p(size, size);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 32.0;
    QLinearGradient plate(0, 0, 0, size);
    plate.setColorAt(0, QColor(250, 232, 170));
    plate.setColorAt(1, QColor(181, 140, 54));
    g.setBrush(plate);
    g.setPen(QPen(QColor(120, 88, 28), 1));
    g.drawRoundedRect(QRectF(1, 1, size - 2, size - 2), 4 * u, 4 * u);
    // three sliders of an equaliser
    const qreal knobs[3] = {20, 10, 16};
    for (int i = 0; i < 3; ++i) {
      // The sliders sit at grid x 9, 16 and 23; at size 16 (u = 0.5) that is 4.5, 8 and 11.5
      // pixels.
      const qreal x = (9 + 7 * i) * u;
      g.setPen(QPen(QColor(40, 44, 52), 2 * u, Qt::SolidLine, Qt::RoundCap));
      g.drawLine(QPointF(x, 6 * u), QPointF(x, 26 * u));
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(180, 40, 40));
      // Each knob is 6 by 3 units and centred on its slider at the height taken from knobs.
      g.drawRoundedRect(QRectF(x - 3 * u, (knobs[i] - 1.5) * u, 6 * u, 3 * u), u, u);
    }
    icon.addPixmap(p);
  }
  return icon;
}

}  // namespace orvandel
