// The About window (1200).
#pragma once

#include <QDialog>

#include "brasspane/desktop/build_settings.h"

namespace brasspane {

inline constexpr const char* kMailSubject = "About Brasspane V4.9.E";
inline constexpr const char* kMailBody = "I run Brasspane, and I think ...";

class AboutWindow : public QDialog {
  Q_OBJECT
 public:
  // Shows the project's links that exist (the build's settings by default); a link that is not
  // given gets no row at all.
  explicit AboutWindow(QWidget* parent = nullptr, const ProjectLinks& links = BuildProjectLinks());

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brasspane
