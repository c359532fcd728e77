#include "brasspane/ui/package_window.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <iostream>

#include "brasspane/transfers/file_transfer.h"
#include "brasspane/ui/main_window.h"

namespace brasspane {

namespace {
constexpr const char* kTitle = "Brasspane :  execute brpk batch file";
constexpr const char* kGreeting = "Enjoy your new skin!";
}  // namespace

PackageWindow::PackageWindow(MainWindow& window, const Package& package)
    : QDialog(&window), window_(window), package_(package) {
  setObjectName("1600");
  setWindowTitle(kTitle);
  setWindowFlag(Qt::Tool);
  resize(460, 320);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("1603");
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  for (const std::string& line : PackageWindowLines(package_))
    list_->addItem(QString::fromLatin1(line.data(), static_cast<int>(line.size())));
  layout->addWidget(list_);
  auto* buttons = new QHBoxLayout();
  auto* execute = new QPushButton("Execute", this);
  execute->setObjectName("1601");
  execute->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("1602");
  buttons->addStretch();
  buttons->addWidget(execute);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  execute->setFocus();
  connect(execute, &QPushButton::clicked, this, &PackageWindow::Execute);
  connect(cancel, &QPushButton::clicked, this, [this] {
    result_ = 999;
    reject();
  });
}

std::string PackageWindow::Describe() const {
  std::string out = windowTitle().toStdString() + "\n";
  for (int i = 0; i < list_->count(); ++i) out += "  " + list_->item(i)->text().toStdString() + "\n";
  return out;
}

void PackageWindow::Execute() {
  window_.SetPackageRunning(true);
  ConfigRecord& config = window_.Config();
  const int limit = config.FileListLimit();
  config.SetFileListLimit(3);
  PhoneSession& session = window_.Session();
  session.Discovery().AllowNotAttachedMessage();
  if (session.Discovery().PhoneAttach()) {
    result_ = 1;
    (void)session.Link().ReadPhoneInfo(window_.Status());  // it has logged what failed
    if (window_.PhoneAttached()) window_.ShowPhoneInPane(1);
    // The lines of the list from the third on, as shown.
    std::vector<std::string> lines;
    for (int i = 2; i < list_->count(); ++i) lines.push_back(list_->item(i)->text().toLatin1().toStdString());
    Package run = package_;
    run.lines = lines;
    PackageRunner::Hooks hooks;
    hooks.upload = [this](const std::string& path, std::span<const uint8_t> data) {
      p2k::Status rc(p2k::StatusKind::kNotDone);
      const std::vector<uint8_t> copy(data.begin(), data.end());
      auto worker = window_.RunBehindWaitWindow([&] {
        rc = WritePhoneFile(window_.Link(), path, copy, window_.Status());
      });
      worker->Wait();  // the next step starts when the upload is over
      return rc;
    };
    PackageRunner runner(window_.Link(), window_.Status(), window_.Catalogue(), run, hooks);
    runner.Run();
    window_.FillPhonePane(1);
  }
  config.SetFileListLimit(limit);
  window_.SetPackageRunning(false);
  accept();
}

void RunPackageArgument(MainWindow& window, const std::string& argument) {
  const QString title = QString::fromUtf8(window.Msg(89).c_str());
  if (IsSkinPack(argument)) {
    window.Inform(title, kSkinPackText, false);
    return;
  }
  std::string error;
  const Package package = ReadPackage(argument, &error);
  PackageWindow dialog(window, package);
  if (!window.Options().screenshot.empty()) {
    // A picture of the package as it would be offered, and nothing run: a screenshot run has
    // nobody to press Execute.
    dialog.show();
    QApplication::processEvents();
    if (!dialog.grab().save(QString::fromStdString(window.Options().screenshot), "PNG"))
      window.Inform(title, QString::fromStdString("Cannot write " + window.Options().screenshot));
    if (window.Options().describe) std::cout << dialog.Describe();
    return;
  }
  dialog.exec();
  if (dialog.Result() == 1) {
    const QString text = QString("Uploading complete! Brasspane will exit now.\n\r") + kGreeting +
                         "\n\rDo you want powercycle your phone?";
    if (window.Ask(title, text) == MainWindow::Answer::Yes) (void)window.Link().P2kRestart();
  } else if (dialog.Result() != 999) {
    window.Inform(title, "Phone not connected!\n\rYou must plug phone,\n\rBEFORE you start *.brpk file.");
  }
}

}  // namespace brasspane
