// The options window (1500): edits the option fields of the configuration record. Check boxes and
// radio buttons change their field at once (Cancel keeps those changes); OK stores the trackbar
// and the texts.
#pragma once

#include <QDialog>
#include <functional>

#include "brasspane/settings/catalogue.h"
#include "brasspane/settings/config.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace brasspane {

class OptionsWindow : public QDialog {
  Q_OBJECT
 public:
  struct Hooks {
    // The companion step with its 300 ms signal (start, autostart entry, or the quit signal).
    std::function<void(bool useCompanion)> companion;
    // Runs after OK when a phone is attached: the active phone listing is read again.
    std::function<void()> rereadPhone;
    // A flag changed at once (packet logging follows its box immediately).
    std::function<void()> changed;
    // Whether the companion program is in the program folder (its option can act).
    bool companionPresent = true;
  };
  OptionsWindow(ConfigRecord& config, const MessageCatalogue& catalogue, Hooks hooks,
                QWidget* parent = nullptr);

  // The value the trackbar stands for: its position, or -1 at 510.
  int TrackbarValue() const { return trackbarValue_; }

 private:
  void Accept();
  void ShowTrackbar(int position);
  QCheckBox* Box(int id, const QString& text, size_t field, bool checkedWhenZero = false);
  QLineEdit* Edit(int id, const QString& text, int widthChars);
  QRadioButton* Radio(int id, const QString& text, int batch);
  // An option that cannot act here: shown unticked and unavailable, with the reason beneath it
  // (its stored value stays for a program folder or build where it can act).
  void CannotAct(QCheckBox* box, const QString& why);

  ConfigRecord& config_;
  const MessageCatalogue& catalogue_;
  Hooks hooks_;
  QSlider* trackbar_ = nullptr;
  QLabel* trackbarLabel_ = nullptr;
  int trackbarValue_ = -1;
  QLineEdit *filter_ = nullptr, *comPort_ = nullptr, *ifIndex_ = nullptr, *volume_ = nullptr;
};

}  // namespace brasspane
