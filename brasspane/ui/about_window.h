// The About window (1200).
#pragma once

#include <QDialog>

namespace brasspane {

inline constexpr const char* kHomepage = "https://brasspane.example.org/";
inline constexpr const char* kForum = "https://forum.brasspane.example.org/";
inline constexpr const char* kAuthorMail = "developers@brasspane.example.org";
inline constexpr const char* kMailSubject = "About Brasspane V4.9.E";
inline constexpr const char* kMailBody = "I run Brasspane, and I think ...";

class AboutWindow : public QDialog {
  Q_OBJECT
 public:
  explicit AboutWindow(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace brasspane
