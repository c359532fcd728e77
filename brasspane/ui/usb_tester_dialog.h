// The USB interface I/O command tester (1900): one raw driver request to the phone's interface,
// its answer shown as words and as text.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;

namespace brasspane {

class MainWindow;

// What the tester keeps for as long as the program runs: payload mode, switched by the check
// box, outlives the window (the box itself always opens unticked).
struct UsbTesterState {
  bool payloadMode = false;
};

class UsbTesterDialog : public QDialog {
  Q_OBJECT

 public:
  enum Id : int {
    kAnswers = 1901,
    kIndex = 1904,
    kSendButton = 1905,
    kCommand = 1906,
    kPayloadBox = 1907,
    kLoadButton = 1909,
    kIoctl = 1910,
    kFileField = 1912,
  };

  UsbTesterDialog(MainWindow& window, std::shared_ptr<UsbTesterState> state);

  void Send();
  void LoadPayload();

 private:
  MainWindow& window_;
  std::shared_ptr<UsbTesterState> state_;
  // The loaded payload. The answer of a payload request takes its place in the driver's buffer,
  // so a payload is sent once and must then be loaded again.
  std::optional<std::vector<uint8_t>> payload_;
  QLineEdit* command_ = nullptr;
  QLineEdit* ioctl_ = nullptr;
  QCheckBox* payloadBox_ = nullptr;
  QLabel* fileField_ = nullptr;
  QListWidget* answers_ = nullptr;
};

}  // namespace brasspane
