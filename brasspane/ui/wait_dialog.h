// The wait window: shown while a worker runs; closes itself when the worker is done. Work that
// can stop shows a Cancel button: it asks the work to stop (after the file at hand) and the window
// says so until the work has ended. Work that cannot stop may be hidden early by the person (the
// worker goes on).
#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace brasspane {

inline constexpr const char* kWaitText = "Please wait until operation complete!";
inline constexpr const char* kStoppingText = "Stopping after the step at hand...";

class WaitDialog : public QDialog {
  Q_OBJECT
 public:
  // `cancel` (may be null): set by the Cancel button and the close box.
  WaitDialog(std::shared_ptr<std::atomic<bool>> done, std::function<QString()> liveText,
             std::atomic<bool>* cancel, QWidget* parent);

 protected:
  void reject() override;

 private:
  void Poll();
  void Cancel();
  std::shared_ptr<std::atomic<bool>> done_;
  std::function<QString()> liveText_;
  std::atomic<bool>* cancel_ = nullptr;
  QLabel* text_ = nullptr;
  QLabel* live_ = nullptr;
  QPushButton* cancelButton_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace brasspane
