// The main window's life: construction, start-up and exit sequences, Apply settings, the status
// tick, captions and the phone type's pages.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <functional>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <cstring>

#include "common/accessible.h"
#include "p2k/discovery.h"
#include "orvandel/gui/aux_windows.h"
#include "orvandel/gui/interaction.h"
#include "orvandel/gui/main_window.h"
#include "orvandel/gui/mnemonics.h"
#include "common/rescue.h"
#include "common/text.h"
#include "orvandel/shell/captions.h"
#include "orvandel/shell/listing.h"
#include "orvandel/tables/error.h"

namespace orvandel::gui {

namespace {

const QColor kConnectedColour(16, 187, 9);
const QColor kDisconnectedColour(255, 0, 0);
// How long a phone the system lets us use may stay unattached before it counts as silent: an
// AT switch's pause, the information read and a margin (orvandel-cli's default wait).
constexpr qint64 kSilentAfterMs = 12000;

// Line breaks of the core's texts ("\r\n" and "\r") as a message box shows them.
QString BoxText(const std::string& text) { return QString::fromStdString(ToLineFeeds(text)); }

void SetIndexOrNone(QComboBox* combo, int index) {
  const QSignalBlocker block(combo);
  combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

}  // namespace

// The spin controls of the field map, for the fill and store walks. A control that holds no
// value of its image is empty and disabled: it shows nothing rather than a 0 that no table
// holds, and a store passes it over.
class MainWindow::SpinBoxes final : public SpinValues {
 public:
  void Add(const FieldBinding& binding, QSpinBox* box) {
    boxes_.emplace(std::string(binding.control), Box{box, &binding});
    Empty(Box{box, &binding});
  }
  int Get(std::string_view control) const override {
    auto it = boxes_.find(control);
    return it == boxes_.end() ? 0 : it->second.spin->value();
  }
  void Set(std::string_view control, int value) override {
    auto it = boxes_.find(control);
    if (it == boxes_.end()) return;
    QSpinBox* spin = it->second.spin;
    spin->setSpecialValueText(QString());
    spin->setMinimum(it->second.binding->minValue);
    spin->setValue(value);  // the control clamps to its range
    spin->setEnabled(true);
  }
  bool Holds(std::string_view control) const override {
    auto it = boxes_.find(control);
    return it != boxes_.end() && it->second.spin->isEnabled();
  }
  // Every control of an image empty.
  void Clear(ImageId image) {
    for (auto& [name, box] : boxes_)
      if (box.binding->image == image) Empty(box);
  }

 private:
  struct Box {
    QSpinBox* spin;
    const FieldBinding* binding;
  };
  // One step below the range, shown as a blank.
  static void Empty(const Box& box) {
    box.spin->setEnabled(false);
    box.spin->setMinimum(box.binding->minValue - 1);
    box.spin->setSpecialValueText(" ");
    box.spin->setValue(box.binding->minValue - 1);
  }
  std::map<std::string, Box, std::less<>> boxes_;
};

// The core's error boxes, shown through the window's interaction.
class MainWindow::Boxes final : public MessageBoxes {
 public:
  explicit Boxes(Interaction& interaction) : interaction_(interaction) {}
  void ShowInformation(const std::string& caption, const std::string& text) override {
    interaction_.Message(QString::fromStdString(caption), BoxText(text),
                         Interaction::Icon::Information);
  }

 private:
  Interaction& interaction_;
};

MainWindow::MainWindow(const std::filesystem::path& programFolder, CelvantaFunctions& library,
                       Interaction& interaction, QWidget* parent)
    : QMainWindow(parent),
      programFolder_(programFolder),
      interaction_(interaction),
      boxes_(std::make_unique<Boxes>(interaction)),
      api_(std::make_unique<CelvantaApi>(library, *boxes_)),
      spins_(std::make_unique<SpinBoxes>()),
      folders_(MakeProgramFolders(programFolder)) {
  setObjectName("TForm1");
  BuildWindow();
  for (ImageId image : {ImageId::Gain, ImageId::Param, ImageId::Cfg})
    for (const FieldBinding& b : Bindings(image))
      spins_->Add(b, Find<QSpinBox>(QString::fromUtf8(b.control.data(),
                                                      static_cast<qsizetype>(b.control.size()))));
  ConnectActions();

  // The auxiliary windows exist from the start and are shown on demand.
  infoBox_ = new InfoBox(this);
  folderPicker_ = new FolderPicker(this);
  hexView_ = new HexView(interaction_, this);
  common::MakeWindowsAccessible();
  ApplyAccessibleNames();

  // The phone-access library takes the USB bus when P2K_DEVICE is unset, empty or "usb".
  const char* device = std::getenv("P2K_DEVICE");
  onUsbBus_ = !device || !*device || std::strcmp(device, "usb") == 0;
  noPhoneLook_ = new common::NoPhoneLook(this);
  sinceStart_.start();
  statusTimer_ = new QTimer(this);
  statusTimer_->setObjectName("Timer1");
  statusTimer_->setInterval(1000);
  connect(statusTimer_, &QTimer::timeout, this, &MainWindow::StatusTick);
  statusTimer_->start();
}

// A window that goes without being closed still stores its options and removes Temp.
MainWindow::~MainWindow() { ExitSequence(); }

SpinValues& MainWindow::Spins() { return *spins_; }

void MainWindow::ShowImage(ImageId image) {
  stale_[static_cast<int>(image)] = false;
  spins_->Clear(image);
  FillControls(image, Image(image), Spins());
}

void MainWindow::StartUp() {
  folders_ = MakeProgramFolders(programFolder_);
  CreateProgramFolders(folders_);
  options_ = LoadOptions(folders_.options);

  // Backups folder, radio buttons and the "Other" folder's text.
  const bool byDefault = IsDefaultBackups(options_.backups);
  backups_ = BackupsFolder(options_.backups, folders_);
  Find<QRadioButton>("RadioButton1")->setChecked(byDefault);
  Find<QRadioButton>("RadioButton2")->setChecked(!byDefault);
  if (!byDefault) Find<QLineEdit>("Edit1")->setText(QString::fromStdString(options_.backups));

  typeChosen_ = options_.typeChosen;
  SetIndexOrNone(Find<QComboBox>("ComboBox2"), options_.type);
  // A model of another type than the stored one (the defaults of a first start pair model 0,
  // a type 3 phone, with type 1) is not shown: it would claim a phone that the type denies.
  const std::optional<int> modelType = PhoneTypeForModel(options_.model);
  SetIndexOrNone(Find<QComboBox>("ComboBox1"),
                 modelType && *modelType == options_.type ? options_.model : -1);
  ApplyPhoneType();

  // Each entry keeps the file it was listed from: the name shown has lost its extension, whose
  // letter case the file system may care about.
  auto* languages = Find<QComboBox>("LangList");
  const std::vector<std::string> files = ListPlainFiles(folders_.language, "*.INI");
  std::vector<std::string> names = files;
  ToDisplayNames(names);
  {
    const QSignalBlocker block(languages);
    languages->clear();
    for (size_t i = 0; i < names.size(); ++i)
      languages->addItem(QString::fromStdString(names[i]), QString::fromStdString(files[i]));
  }
  RefreshPresetList(PackageKind::GainParam);
  RefreshPresetList(PackageKind::AudioCfg);

  // The stored language; when no file carries its name, or its file cannot be used, the first
  // one that can. Such a stand-in is not stored at exit: the stored name stays until the person
  // picks a language. Without any usable language file the captions stay as they are.
  languageProblem_.clear();
  languageChosen_ = false;
  std::optional<size_t> selected = SelectLanguageEntry(names, options_.language);
  language_.Close();
  openLanguage_.clear();
  std::string reason;
  if (selected && !language_.Open(files[*selected], &reason)) {
    languageProblem_ = "The language file " + files[*selected] + " cannot be used (" + reason + ").";
    selected.reset();
  }
  if (!selected) {
    for (size_t i = 0; i < names.size() && !selected; ++i)
      if (language_.Open(files[i])) selected = i;
    if (selected && !languageProblem_.empty())
      languageProblem_ += " The captions are in " + names[*selected] +
                          " until another language is chosen on the Settings page.";
  }
  SetIndexOrNone(languages, selected ? static_cast<int>(*selected) : -1);
  if (selected) {
    openLanguage_ = names[*selected];
    ApplyLanguage();
  }

  SelectTab(Find<QTabWidget>("PageControl1"), options_.mainTab);
  SelectTab(Find<QTabWidget>("PageControl2"), options_.gainTab);
  FillBaseList();
  startedUp_ = true;
  ShowStartUpNotices();
  api_->ConnectPhone();
}

void MainWindow::ShowStartUpNotices() {
  if (noticesShown_) {
    // Apply settings: only what the new settings bring.
    if (!languageProblem_.empty()) ShowErrorText(languageProblem_);
    return;
  }
  noticesShown_ = true;
  std::vector<std::string> lines;
  std::vector<std::filesystem::path> folders = RescueFolders(backups_);
  folders.push_back(folders_.backups);
  for (const std::string& line : common::RescueCopyLines(common::ListRescueCopies(folders)))
    lines.push_back(common::EscapeControlBytes(line));
  if (!options_.problem.empty()) lines.push_back(common::EscapeControlBytes(options_.problem));
  if (!languageProblem_.empty()) lines.push_back(common::EscapeControlBytes(languageProblem_));
  if (lines.empty()) return;
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  interaction_.Message(kApplicationTitle, QString::fromStdString(text), Interaction::Icon::Warning);
}

// The language to store: the one the person picked in LangList, else the stored one (also when
// a stand-in is shown because the stored one's file cannot be used).
std::string MainWindow::ChosenLanguage() const {
  auto* languages = Find<QComboBox>("LangList");
  return languageChosen_ && languages->currentIndex() >= 0 ? languages->currentText().toStdString()
                                                            : options_.language;
}

// The Backups choice as the options store it: "Default" or the text of the "Other" folder.
std::string MainWindow::ChosenBackups() const {
  return Find<QRadioButton>("RadioButton1")->isChecked()
             ? std::string(kDefaultBackups)
             : Find<QLineEdit>("Edit1")->text().toStdString();
}

void MainWindow::ShowOptionsWriteError(const std::string& error) {
  ShowErrorText("Cannot write " + folders_.options.string() + ".\r\n(" + error + ".)");
}

void MainWindow::ApplySettings() {
  // A language file that cannot be used is not stored as the choice.
  auto* languages = Find<QComboBox>("LangList");
  if (languageChosen_ && languages->currentIndex() >= 0) {
    const std::string file = languages->currentData().toString().toStdString();
    std::string reason;
    LanguageFile probe;
    if (!probe.Open(file, &reason)) {
      ShowErrorText("The language file " + file + " cannot be used (" + reason +
                    "). The language stays as it was.");
      languageChosen_ = false;
    }
  }
  std::string error;
  if (!SaveLanguageAndBackups(folders_.options, ChosenLanguage(), ChosenBackups(), &error))
    ShowOptionsWriteError(error);
  // The type and model chosen or detected stay: the start-up sequence reads them back.
  else if (!SaveTypeAndModel(folders_.options, SelectedType(),
                             Find<QComboBox>("ComboBox1")->currentIndex(), typeChosen_, &error))
    ShowOptionsWriteError(error);
  StartUp();
}

void MainWindow::ExitSequence() {
  if (exited_ || !startedUp_) return;
  exited_ = true;
  statusTimer_->stop();
  Options o;
  o.language = ChosenLanguage();
  o.backups = ChosenBackups();
  o.type = Find<QComboBox>("ComboBox2")->currentIndex();
  o.typeChosen = typeChosen_;
  o.model = Find<QComboBox>("ComboBox1")->currentIndex();
  o.mainTab = Find<QTabWidget>("PageControl1")->currentIndex();
  o.gainTab = Find<QTabWidget>("PageControl2")->currentIndex();
  std::string error;
  if (!SaveOptions(folders_.options, o, &error)) ShowOptionsWriteError(error);
  DeleteFolderTree(folders_.temp);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  ExitSequence();
  event->accept();
}

void MainWindow::StatusTick() {
  DetectAtFirstAttach();
  auto* status = Find<QLabel>("XStatus");
  status->setText(QString::fromStdString(GetLangText(api_->IsPhoneConnected() ? "S3" : "S4")));
  QPalette palette = status->palette();
  palette.setColor(QPalette::WindowText,
                   api_->IsPhoneConnected() ? kConnectedColour : kDisconnectedColour);
  status->setPalette(palette);
  LookWhyNoPhone(api_->IsPhoneConnected());
}

void MainWindow::LookWhyNoPhone(bool connected) {
  auto* why = Find<QLabel>("XWhy");
  if (connected || !onUsbBus_) {
    usableSinceMs_ = -1;
    why->clear();
    why->hide();
    return;
  }
  noPhoneLook_->Start([this](const std::string& reason, bool deviceSeen) {
    if (api_->IsPhoneConnected()) return;
    std::string text = reason;
    // A phone the system lets us use, yet none attached after the longest attachment (an AT
    // switch with its pause): it does not answer.
    const qint64 now = sinceStart_.elapsed();
    if (!reason.empty() || !deviceSeen) usableSinceMs_ = -1;
    else if (usableSinceMs_ < 0) usableSinceMs_ = now;
    else if (now - usableSinceMs_ >= kSilentAfterMs) text = p2k::kSilentPhoneText;
    auto* label = Find<QLabel>("XWhy");
    label->setText(QString::fromStdString(text));
    label->setVisible(!text.empty());
  });
}

void MainWindow::ApplyPhoneType() {
  const PhoneTypeLayout layout = orvandel::ApplyPhoneType(SelectedType());
  Find<QToolButton>("SpeedButton51")->setEnabled(layout.fixEnabled);
  for (const PageState& state : layout.pages) {
    auto* page = Find<QWidget>(QString::fromUtf8(state.page.data(),
                                                 static_cast<qsizetype>(state.page.size())));
    QTabWidget* tabs = tabOwner_.at(page);
    tabs->setTabVisible(tabs->indexOf(page), state.visible);
  }
  for (const char* tabs : {"PageControl1", "PageControl3"}) KeepVisibleTab(Find<QTabWidget>(tabs));
}

void MainWindow::SelectTab(QTabWidget* tabs, int index) {
  if (index >= 0 && index < tabs->count() && tabs->isTabVisible(index)) tabs->setCurrentIndex(index);
  KeepVisibleTab(tabs);
}

// A hidden tab cannot be the current one: the first visible tab is shown instead.
void MainWindow::KeepVisibleTab(QTabWidget* tabs) {
  const int current = tabs->currentIndex();
  if (current >= 0 && tabs->isTabVisible(current)) return;
  for (int i = 0; i < tabs->count(); ++i) {
    if (tabs->isTabVisible(i)) {
      tabs->setCurrentIndex(i);
      return;
    }
  }
}

int MainWindow::SelectedType() const { return Find<QComboBox>("ComboBox2")->currentIndex(); }

void MainWindow::ApplyLanguage() {
  for (const CaptionRule& rule : CaptionRules()) {
    const std::string text =
        ComposeCaption(rule, [this](std::string_view key) { return GetLangText(key); });
    SetCaption(QString::fromStdString(rule.control), QString::fromStdString(text),
               rule.target == CaptionTarget::Hint);
  }
  AssignAccessKeys();
  ApplyAccessibleNames();
}

namespace {

// A caption the access keys are given to: read and set.
struct Caption {
  std::function<QString()> get;
  std::function<void(const QString&)> set;
};

void AddTabs(std::vector<Caption>& captions, QTabWidget* tabs) {
  for (int i = 0; i < tabs->count(); ++i)
    captions.push_back({[tabs, i] { return tabs->tabText(i); },
                        [tabs, i](const QString& t) { tabs->setTabText(i, t); }});
}

void AddButtons(std::vector<Caption>& captions, QWidget* parent) {
  for (QAbstractButton* button : parent->findChildren<QAbstractButton*>()) {
    if (button->text().isEmpty() || qobject_cast<QTabBar*>(button->parentWidget())) continue;
    captions.push_back({[button] { return button->text(); },
                        [button](const QString& t) { button->setText(t); }});
  }
}

void Assign(const std::vector<Caption>& captions, QSet<QChar>& taken) {
  QStringList texts;
  for (const Caption& c : captions) texts << c.get();
  const QStringList keyed = AssignMnemonics(texts, taken);
  for (size_t i = 0; i < captions.size(); ++i) captions[i].set(keyed[static_cast<qsizetype>(i)]);
}

}  // namespace

void MainWindow::AssignAccessKeys() {
  // Always in view: the main tabs, the top bar and the status bar. The tabs of the two kinds
  // of phone never show together, so equal captions ("Presets") share a key.
  std::vector<Caption> always;
  auto* pages = Find<QTabWidget>("PageControl1");
  AddTabs(always, pages);
  AddButtons(always, Find<QWidget>("Panel5"));
  auto* typeLabel = Find<QLabel>("Label90");
  always.push_back({[typeLabel] { return typeLabel->text(); },
                    [typeLabel](const QString& t) { typeLabel->setText(t); }});
  AddButtons(always, Find<QWidget>("Panel1"));
  // Each page: its buttons and its tabs. The sub-pages of the audio configuration show one at
  // a time, so their equal captions ("Levels") share a key.
  std::vector<std::vector<Caption>> own(static_cast<size_t>(pages->count()));
  std::vector<PageTexts> texts;
  for (int i = 0; i < pages->count(); ++i) {
    QWidget* page = pages->widget(i);
    AddButtons(own[static_cast<size_t>(i)], page);
    const QList<QTabWidget*> tabSets = page->findChildren<QTabWidget*>();
    for (QTabWidget* tabs : tabSets) AddTabs(own[static_cast<size_t>(i)], tabs);
    PageTexts t;
    t.sameTextSameKey = tabSets.size() > 1;
    for (const Caption& c : own[static_cast<size_t>(i)]) t.texts << c.get();
    texts.push_back(t);
  }
  QStringList alwaysTexts;
  for (const Caption& c : always) alwaysTexts << c.get();
  const PagedKeys keys = AssignPagedMnemonics(alwaysTexts, texts);
  for (size_t i = 0; i < always.size(); ++i) always[i].set(keys.always[static_cast<qsizetype>(i)]);
  for (size_t p = 0; p < own.size(); ++p)
    for (size_t i = 0; i < own[p].size(); ++i) own[p][i].set(keys.pages[p][static_cast<qsizetype>(i)]);
  // The items of each pop-up menu among themselves.
  for (const char* menu : {"Load", "Save", "Loadp", "Savep", "Fix", "GL", "GS"}) {
    std::vector<Caption> items;
    for (QAction* action : Find<QMenu>(menu)->actions())
      items.push_back({[action] { return action->text(); },
                       [action](const QString& t) { action->setText(t); }});
    QSet<QChar> taken;
    Assign(items, taken);
  }
}

void MainWindow::SetCaption(const QString& control, const QString& text, bool hint) {
  QObject* object = Control(control);
  if (!object) return;
  if (hint) {
    if (auto* widget = qobject_cast<QWidget*>(object)) widget->setToolTip(text);
    return;
  }
  if (auto* action = qobject_cast<QAction*>(object)) {
    action->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(object)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(object)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
    group->setTitle(text);
  } else if (auto* page = qobject_cast<QWidget*>(object); page && tabOwner_.count(page)) {
    QTabWidget* tabs = tabOwner_.at(page);
    tabs->setTabText(tabs->indexOf(page), text);
  }
}

void MainWindow::ShowResult(const std::string& text) {
  auto* result = Find<QLabel>("XResult");
  const QString shown = QString::fromStdString(ToLineFeeds(text)).replace('\n', ' ');
  result->setText(shown);
  result->setToolTip(shown);
}

void MainWindow::ShowErrorText(const std::string& text) {
  interaction_.Message(kApplicationTitle, BoxText(text), Interaction::Icon::Error);
}

bool MainWindow::SaveScreenshot(const QString& file) { return grab().save(file, "PNG"); }

}  // namespace orvandel::gui
