/*
 * Builds the options dialog over a shared ConfigRecord. Check boxes and radio buttons write their
 * field as soon as they are clicked and call the `changed` hook. The text fields and the trackbar
 * are only stored when Accept runs. Each widget's object name is its numeric id. That id picks the
 * widget's tooltip from the catalogue and lets CannotAct find the two option boxes that may not
 * apply. Accept stores the limit, closes the dialog, passes the companion flag on, and stores each
 * text only while its Use flag is set. It then asks for the phone listing to be read again.
 */
#include "brasspane/ui/options_window.h"

#include "brasspane/desktop/update_check.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>

#include "brasspane/window/commands.h"
#include "common/screen_fit.h"
#include "common/text.h"

namespace brasspane {
// With `checkedWhenZero`, the box shows ticked when the field is 0 instead of 1.
QCheckBox* OptionsWindow::Box(int id, const QString& text, size_t field, bool checkedWhenZero) {
  auto* box = new QCheckBox(text, this);
  // The id as text is what the tooltip loop and `findChild` look up later.
  box->setObjectName(QString::number(id));
  const int32_t value = config_.Int(field);
  box->setChecked(checkedWhenZero ? value == 0 : value == 1);
  connect(box, &QCheckBox::clicked, this, [this, field] {
    // A stored 1 becomes 0, and any other value (0, or for example 2) becomes 1.
    config_.SetInt(field, config_.Int(field) == 1 ? 0 : 1);  // a click toggles the flag at once
    if (hooks_.changed) hooks_.changed();
  });
  return box;
}

QLineEdit* OptionsWindow::Edit(int id, const QString& text, int widthChars) {
  auto* edit = new QLineEdit(text, this);
  edit->setObjectName(QString::number(id));
  // The minimum width holds `widthChars` average characters. For example, the filter field is 30
  // characters wide.
  edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * widthChars);
  return edit;
}

QRadioButton* OptionsWindow::Radio(int id, const QString& text, int batch) {
  auto* radio = new QRadioButton(text, this);
  radio->setObjectName(QString::number(id));
  // Ticked only when the stored batch equals this button's value. A stored value matching none
  // leaves all three unticked.
  radio->setChecked(config_.ListBatchSize() == batch);
  connect(radio, &QRadioButton::clicked, this, [this, batch] {
    config_.SetListBatchSize(batch);
    if (hooks_.changed) hooks_.changed();
  });
  return radio;
}

OptionsWindow::OptionsWindow(ConfigRecord& config, const MessageCatalogue& catalogue, Hooks hooks,
                             QWidget* parent)
    : QDialog(parent), config_(config), catalogue_(catalogue), hooks_(std::move(hooks)) {
  setObjectName("1500");
  setWindowTitle("Brasspane options");
  // The template's arrangement: the manual settings on top, the tuning and the miscellaneous
  // options side by side below them, OK and Cancel at the bottom.
  auto* manual = new QGroupBox("Manual settings (autodetect off)", this);
  manual->setObjectName("1599");
  auto* grid = new QGridLayout(manual);
  grid->addWidget(Box(1563, "Use this filename filter:", ConfigRecord::kUseFilenameFilter), 0, 0);
  // Config strings are Latin-1 here. A max length of 254 matches the `left(254)` cut in Accept.
  filter_ = Edit(1654, QString::fromLatin1(config_.FilenameFilter().c_str()), 30);
  filter_->setMaxLength(254);
  grid->addWidget(filter_, 0, 1, 1, 2);
  grid->addWidget(Box(1564, "use this COM port:", ConfigRecord::kUseComPort), 1, 0);
  comPort_ = Edit(1655, QString::fromLatin1(config_.ComPort().c_str()), 20);
  comPort_->setMaxLength(19);
  grid->addWidget(comPort_, 1, 1);
  grid->addWidget(Box(1566, "Use this USB IF Index:", ConfigRecord::kUseIfIndex), 2, 0);
  ifIndex_ = Edit(1656, QString::number(config_.IfIndex()), 6);
  // Only digits may be typed, though the field may be left empty.
  ifIndex_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), ifIndex_));
  grid->addWidget(ifIndex_, 2, 1, Qt::AlignLeft);
  grid->addWidget(Box(1571, "Use this volume on 4th slot:", ConfigRecord::kUseFourthVolume), 3, 0);
  volume_ = Edit(1572, QString::fromLatin1(config_.FourthVolume().c_str()), 6);
  volume_->setMaxLength(19);
  grid->addWidget(volume_, 3, 1, Qt::AlignLeft);
  grid->addWidget(Box(1570, "Override target path before upload", ConfigRecord::kOverrideUploadPath),
                  4, 0, 1, 3);
  grid->addWidget(Box(1514, "Use P2k05 commands (override autodetect) (V3xx, V6MAXX, E2...)",
                      ConfigRecord::kForceP2k05),
                  5, 0, 1, 3);
  // Column 2 takes the extra width, so the short edits keep their size.
  grid->setColumnStretch(2, 1);

  auto* tuning = new QGroupBox("P2k tuning", this);
  tuning->setObjectName("1542");
  auto* tuningLayout = new QVBoxLayout(tuning);
  // The stored batch values are 0, 3 and 1 for the three buttons, in that screen order.
  tuningLayout->addWidget(Radio(1511, "Standard P2k commands (E398, V3, Vxxx...)", 0));
  tuningLayout->addWidget(Radio(1512, "New (fast) 3G-P2k cmds (E1000, V975, RIZR...)", 3));
  tuningLayout->addWidget(Radio(1513, "Safe (slow) 3G-P2k commands (A1000, V980...)", 1));

  auto* misc = new QGroupBox("Miscellaneous options:", this);
  misc->setObjectName("1540");
  auto* miscLayout = new QVBoxLayout(misc);
  miscLayout->addWidget(Box(1561, "Check new release online.", ConfigRecord::kCheckNewRelease));
  miscLayout->addWidget(Box(1562, "Use Plugsentry.", ConfigRecord::kUsePlugsentry));
  miscLayout->addWidget(Box(1565, "Logging USB packets.", ConfigRecord::kPacketLogging));
  // Kept from the template but not shown.
  Box(1510, "Fade In (maybe slow on old VGA)", ConfigRecord::kFadeIn)->hide();
  Box(1560, " I dont want n00b alerts.", ConfigRecord::kBeginnerAlerts, true)->hide();
  trackbar_ = new QSlider(Qt::Horizontal, this);
  trackbar_->setObjectName("1501");
  // The range runs from 10 to 510. Position 510 stands for unlimited, stored as -1.
  trackbar_->setRange(10, 510);
  trackbar_->setTickInterval(50);
  trackbar_->setTickPosition(QSlider::TicksBelow);
  trackbar_->hide();
  trackbarLabel_ = new QLabel("Unlimited", this);
  trackbarLabel_->setObjectName("1503");
  trackbarLabel_->hide();
  const int limit = config_.FileListLimit();
  // For example, a limit of 5 shows as 10, and 900 shows as 510, which then reads as unlimited.
  trackbar_->setValue(limit == -1 ? 510 : limit);  // the range clamps the rest
  connect(trackbar_, &QSlider::valueChanged, this, &OptionsWindow::ShowTrackbar);
  // The value was set before the connect, so this call sets `trackbarValue_` and the label from
  // the stored limit.
  ShowTrackbar(trackbar_->value());

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1506");
  ok->setDefault(true);
  // OK runs Accept, which stores the texts; it does not only close the dialog.
  connect(ok, &QPushButton::clicked, this, &OptionsWindow::Accept);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("1507");
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // The options scroll on a screen too small for them; OK and Cancel stay in view.
  auto* content = new QWidget();
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->addWidget(manual);
  auto* lower = new QHBoxLayout();
  lower->addWidget(tuning);
  lower->addWidget(misc);
  contentLayout->addLayout(lower);
  auto* layout = new QVBoxLayout(this);
  // The stretch factor of 1 gives the scrolling part all spare height, leaving the button row at
  // its natural size.
  layout->addWidget(new common::ScrollingPart(content, this), 1);
  auto* buttons = new QHBoxLayout();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();
  layout->addLayout(buttons);

  // Names that are not numbers, such as the notes CannotAct adds, give id 0. Only a non-empty
  // catalogue text becomes a tooltip.
  for (QWidget* w : findChildren<QWidget*>()) {
    const std::string tip = TooltipText(w->objectName().toInt(), catalogue_);
    if (!tip.empty()) w->setToolTip(QString::fromUtf8(tip.c_str()));
  }
  // Options that cannot act are not shown ticked: they say why instead.
  if (UpdateServer().empty())
    CannotAct(findChild<QCheckBox*>("1561"),
              "This build has no release server (BRASSPANE_UPDATE_SERVER), so there is nothing "
              "to check.");
  // The two option boxes are found by their ids, 1561 and 1562, both in the miscellaneous group.
  if (!hooks_.companionPresent)
    CannotAct(findChild<QCheckBox*>("1562"),
              "There is no program Plugsentry in the program folder, so there is nothing to "
              "start.");
  // Fitting runs last, once every widget and note is in place.
  common::FitToScreen(this);
}

void OptionsWindow::CannotAct(QCheckBox* box, const QString& why) {
  // A box that was not found is ignored.
  if (!box) return;
  // `setChecked` does not emit `clicked`, so the stored flag is left as it was.
  box->setChecked(false);
  box->setEnabled(false);
  box->setToolTip(why);
  auto* note = new QLabel(why, box->parentWidget());
  note->setObjectName(box->objectName() + "why");
  note->setWordWrap(true);
  note->setAccessibleName(box->text() + " " + why);
  QFont small = note->font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  note->setFont(small);
  // The note goes right under the box only when the parent uses a vertical layout, as the
  // miscellaneous group does.
  if (auto* layout = qobject_cast<QVBoxLayout*>(box->parentWidget()->layout()))
    layout->insertWidget(layout->indexOf(box) + 1, note);
}

void OptionsWindow::ShowTrackbar(int position) {
  // At 510 or above, the value is -1 and the label shows catalogue message 81; below that, the
  // position is both the value and the label.
  if (position >= 510) {
    trackbarValue_ = -1;
    trackbarLabel_->setText(QString::fromUtf8(catalogue_.MessageText(81).c_str()));
  } else {
    trackbarValue_ = position;
    trackbarLabel_->setText(QString::number(position));
  }
}

void OptionsWindow::Accept() {
  // The list limit is stored before the dialog closes. The companion hook then receives the flag
  // its box already set.
  config_.SetFileListLimit(trackbarValue_);
  accept();
  if (hooks_.companion) hooks_.companion(config_.UsePlugsentry());
  if (config_.UseFilenameFilter())
    config_.SetFilenameFilter(filter_->text().left(254).toLatin1().toStdString());
  else
    config_.SetFilenameFilter("/*.*");
  if (config_.UseComPort()) config_.SetComPort(comPort_->text().left(19).toLatin1().toStdString());
  if (config_.UseFourthVolume())
    config_.SetFourthVolume(volume_->text().left(19).toLatin1().toStdString());
  if (config_.UseIfIndex())
    config_.SetIfIndex(static_cast<int32_t>(common::DecimalToInt(ifIndex_->text().toStdString())));
  // Runs last, so the new settings are all stored when the phone is read again.
  if (hooks_.rereadPhone) hooks_.rereadPhone();
}

}  // namespace brasspane
