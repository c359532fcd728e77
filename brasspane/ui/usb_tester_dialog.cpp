/*
 * Builds the tester window and sends one driver request for each Send. Send reads the command and
 * IOCTL fields as hex text. Its input is either the bytes TesterCommandInput builds from the
 * command or the payload LoadPayload read from a file. It runs the transport's UsbRequest behind
 * the wait window and adds the formatted answer to the list and to the main log. Payload mode
 * lives in the shared UsbTesterState and outlives this dialog; the loaded payload belongs to the
 * dialog and is used up by the first payload send.
 */
#include "brasspane/ui/usb_tester_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "brasspane/seems/seem_manager.h"
#include "brasspane/seems/usb_tester.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/seem_tools.h"
#include "common/text.h"

namespace brasspane {

UsbTesterDialog::UsbTesterDialog(MainWindow& window, std::shared_ptr<UsbTesterState> state)
    : QDialog(&window), window_(window), state_(std::move(state)) {
  setObjectName("1900");
  setWindowTitle("USB interface I/O command tester");

  // Each control's object name is its Id number as text.
  auto named = [](QWidget* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
  };
  auto* index = new QLabel(QString::number(window_.Config().IfIndex()), this);
  named(index, kIndex);
  command_ = new QLineEdit("102", this);
  named(command_, kCommand);
  // The IOCTL field takes at most 8 characters, the hex digits of the 32-bit code ReadHexText
  // returns.
  command_->setMaxLength(static_cast<int>(kTesterCommandChars));
  ioctl_ = new QLineEdit("80002010", this);
  named(ioctl_, kIoctl);
  ioctl_->setMaxLength(8);
  // Both fields get the width of nine digits plus 16 pixels, so one extra character of room beyond
  // the longest IOCTL.
  for (QLineEdit* e : {command_, ioctl_})
    e->setFixedWidth(e->fontMetrics().horizontalAdvance("800020100") + 16);
  auto* send = new QPushButton("Send Command", this);
  named(send, kSendButton);
  send->setDefault(true);
  payloadBox_ = new QCheckBox("Payload: P2k GetVolumes FSAC command", this);
  named(payloadBox_, kPayloadBox);
  auto* load = new QPushButton("Load payload from file", this);
  named(load, kLoadButton);
  // With auto-default off, focusing this button does not make it the default, so Enter still goes
  // to Send.
  load->setAutoDefault(false);
  fileField_ = new QLabel(kTesterNoFileText, this);
  named(fileField_, kFileField);
  fileField_->setWordWrap(true);
  // Keeps room for two lines, so a long payload path wraps inside the field.
  fileField_->setMinimumHeight(fileField_->fontMetrics().lineSpacing() * 2);
  fileField_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  answers_ = new QListWidget(this);
  named(answers_, kAnswers);
  answers_->setAccessibleName("Answers");

  // The template's rows: the interface, the request, the payload, the file, the answers.
  auto* grid = new QGridLayout(this);
  grid->setHorizontalSpacing(8);
  grid->addWidget(new QLabel("Interface:", this), 0, 0);
  auto* interfaceRow = new QHBoxLayout();
  interfaceRow->addWidget(new QLabel("Tci", this), 1);
  interfaceRow->addWidget(new QLabel("index:", this));
  interfaceRow->addSpacing(4);
  interfaceRow->addWidget(index);
  grid->addLayout(interfaceRow, 0, 1, 1, 2);
  grid->addWidget(new QLabel("Command:", this), 1, 0);
  auto* requestRow = new QHBoxLayout();
  requestRow->addWidget(command_);
  requestRow->addStretch(1);
  requestRow->addSpacing(12);
  requestRow->addWidget(new QLabel("IOCTL:", this));
  requestRow->addWidget(ioctl_);
  grid->addLayout(requestRow, 1, 1);
  grid->addWidget(send, 1, 2);
  grid->addWidget(payloadBox_, 2, 0, 1, 2);
  grid->addWidget(load, 2, 2);
  grid->addWidget(fileField_, 3, 0, 1, 3);
  grid->addWidget(answers_, 4, 0, 1, 3);
  grid->setRowStretch(4, 1);
  grid->setColumnStretch(1, 1);
  // The window opens at least 273 by 151 dialog units, and larger when the widgets' size hint asks
  // for more.
  resize(sizeHint().expandedTo(DialogUnits(0, 0, 273, 151).size()));

  // The box flips the program's payload mode; it does not show it.
  connect(payloadBox_, &QCheckBox::clicked, this,
          [this] { state_->payloadMode = !state_->payloadMode; });
  connect(send, &QPushButton::clicked, this, &UsbTesterDialog::Send);
  connect(load, &QPushButton::clicked, this, &UsbTesterDialog::LoadPayload);
  command_->setFocus();
}

void UsbTesterDialog::Send() {
  // The mode is read once, so the same value chooses the input and the format of the answer.
  const bool payloadMode = state_->payloadMode;
  // An empty or non-hex field is passed to ReadHexText as it stands; both fields start with the
  // default values set in the constructor.
  const uint32_t command = common::ReadHexText(command_->text().toLatin1().toStdString());
  const uint32_t code = common::ReadHexText(ioctl_->text().toLatin1().toStdString());
  std::vector<uint8_t> input;
  if (payloadMode) {
    // Nothing is sent in payload mode without a payload. This also happens right after a payload
    // send, because each send empties payload_.
    if (!payload_) {
      window_.Inform("Warning",
                     "No payload loaded. Load a payload file before sending in payload mode.");
      return;
    }
    // The payload is taken and cleared before the request is made, so a second payload send needs
    // a new load. The file field goes back to kTesterNoFileText to show that.
    input = std::move(*payload_);
    payload_.reset();
    fileField_->setText(kTesterNoFileText);
  } else {
    input = TesterCommandInput(command);
  }
  // A zero-filled buffer of the driver's maximum answer size. Only the first `returned` bytes
  // reach FormatTesterAnswer.
  std::array<uint8_t, p2k::kDriverAnswerMax> output{};
  size_t returned = 0;
  // A failed request has logged its own message; the list stays as it was. The request waits
  // behind the wait window: a phone that does not answer must not freeze the window.
  auto& transport = window_.Session().Transport();
  // rc starts as not done. The worker lambda fills rc, output and returned by reference, and they
  // are read only after RunAndWait returns.
  p2k::Status rc(p2k::StatusKind::kNotDone);
  window_.RunAndWait([&] { rc = transport.UsbRequest(code, input, output, &returned); });
  // On a failed status the list and the log get nothing more from here.
  if (!rc.ok()) return;
  const TesterAnswer answer =
      FormatTesterAnswer(std::span<const uint8_t>(output.data(), returned), payloadMode);
  // Each line goes to the main log and to the list. The list then selects its new last row, so the
  // latest answer is the current one.
  auto show = [this](const std::string& line) {
    window_.LogLine(line);
    answers_->addItem(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
    answers_->setCurrentRow(answers_->count() - 1);
  };
  show(answer.words);
  if (answer.hasText) show(answer.text);
}

void UsbTesterDialog::LoadPayload() {
  // The picker proposes kTesterPayloadFileName with kTesterPayloadSuffix and filters on
  // .usbpayload files or all files. A cancelled pick returns nullopt and nothing changes.
  const auto picked = PickFile(window_, this,
                               {false,
                                kTesterPayloadFileName,
                                {"USB data payload files (*.usbpayload)", "All Files (*)"},
                                kTesterPayloadSuffix});
  if (!picked) return;
  const std::filesystem::path file = picked->toStdString();
  // bytes is empty either when the file holds more than kTesterPayloadMax bytes (tooLarge) or when
  // it cannot be read (error), and the warning tells which.
  BoundedFile f = ReadFileUpTo(file, kTesterPayloadMax);
  if (!f.bytes) {
    window_.Inform(
        "Warning",
        QString::fromStdString(
            f.tooLarge ? file.string() + " holds more than " + std::to_string(kTesterPayloadMax) +
                             " bytes, more than a request can carry. No payload was loaded."
                       : "Cannot read " + file.string() + ": " + f.error));
    return;
  }
  // A new payload replaces any earlier one that was not sent. The field shows the picked path.
  payload_ = std::move(f.bytes);
  fileField_->setText(*picked);
}

}  // namespace brasspane
