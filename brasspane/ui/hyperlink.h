// A text that opens a web address or writes an e-mail when clicked: blue, red while the pointer
// is over it, underlined.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QUrl>

namespace brasspane {

class HyperLink : public QLabel {
  Q_OBJECT
 public:
  enum Kind { Web = 0, Mail = 1 };
  HyperLink(const QString& text, Kind kind, QWidget* parent = nullptr);
  void SetHoverColour(const QColor& c);
  void SetNormalColour(const QColor& c);
  void SetSubject(const QString& s) { subject_ = s; }
  void SetBody(const QString& b) { body_ = b; }
  void SetUnderline(bool on);
  // What a click opens: the text (web), or "mailto:" + text, "?subject=" + subject when set, and
  // "&body=" + body when both are set.
  QUrl Target() const;

 signals:
  void Hovered(int id);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void Paint(const QColor& c);
  Kind kind_;
  QColor hover_{255, 0, 0}, normal_{0, 0, 255};
  QString subject_, body_;
  bool underline_ = true;
};

}  // namespace brasspane
