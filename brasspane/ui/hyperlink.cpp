/*
 * A label that acts as a link. It paints its text in the normal or the hover colour, optionally
 * underlined, and opens Target() through the desktop services when the left button is released
 * over it. Entering it also emits Hovered with the label's object name read as a number.
 */
#include "brasspane/ui/hyperlink.h"

#include <QDesktopServices>
#include <QMouseEvent>

namespace brasspane {

HyperLink::HyperLink(const QString& text, Kind kind, QWidget* parent) : QLabel(text, parent), kind_(kind) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  Paint(normal_);
  adjustSize();
}

void HyperLink::SetHoverColour(const QColor& c) {
  hover_ = c;
  if (underMouse()) Paint(hover_);
}

void HyperLink::SetNormalColour(const QColor& c) {
  normal_ = c;
  if (!underMouse()) Paint(normal_);
}

void HyperLink::SetUnderline(bool on) {
  underline_ = on;
  Paint(underMouse() ? hover_ : normal_);
}

void HyperLink::Paint(const QColor& c) {
  QFont f = font();
  f.setUnderline(underline_);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, c);
  setPalette(p);
}

QUrl HyperLink::Target() const {
  // A web target keeps at most the first 255 characters of the text.
  if (kind_ == Web) return QUrl(text().left(255));
  QString address = "mailto:" + text();
  if (!subject_.isEmpty()) {
    address += "?subject=" + subject_;
    // The body is appended only inside the subject branch, so a body set without a subject is left
    // out of the address.
    if (!body_.isEmpty()) address += "&body=" + body_;
  }
  return QUrl(address);
}

void HyperLink::enterEvent(QEnterEvent* event) {
  Paint(hover_);
  // An object name that is not a number is emitted as 0.
  emit Hovered(objectName().toInt());
  QLabel::enterEvent(event);
}

void HyperLink::leaveEvent(QEvent* event) {
  Paint(normal_);
  QLabel::leaveEvent(event);
}

void HyperLink::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) QDesktopServices::openUrl(Target());
  QLabel::mouseReleaseEvent(event);
}

}  // namespace brasspane
