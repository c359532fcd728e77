// What the main window's buttons and menus do: the table workflows, the per-row buttons, the
// hex view, type detection, presets and the phone report.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSpinBox>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QLabel>
#include <QToolButton>
#include <ctime>

#include "common/cp1251.h"
#include "common/text.h"
#include "orvandel/gui/mnemonics.h"
#include "orvandel/gui/aux_windows.h"
#include "orvandel/gui/interaction.h"
#include "orvandel/gui/main_window.h"
#include "orvandel/presets/phone_report.h"
#include "orvandel/presets/preset_operations.h"
#include "orvandel/tables/error.h"
#include "orvandel/workflows/direct_entry.h"
#include "orvandel/workflows/table_workflows.h"

namespace orvandel::gui {

namespace {

namespace fs = std::filesystem;

// Offered by the open dialog of GetFromFile for reading a gain, param or audio configuration table
// from disk.
constexpr const char* kTableFileFilter = "Bin / Db (*.bin *.db)";
// The fix's open dialog offers only files named param_table.bin.
constexpr const char* kFixFileFilter = "param_table.bin (param_table.bin)";

// Single-byte texts from the phone and from packages, for display: control bytes as \xHH.
QString PhoneText(const std::string& text) {
  return QString::fromStdString(common::EscapeControlBytes(common::DecodeCp1251(text)));
}

// "Gain table (/a/gain_table.bin)", for the hex view's title.
QString TableTitle(ImageId image) {
  const char* name = image == ImageId::Gain    ? "Gain table"
                     : image == ImageId::Param ? "Param table"
                                               : "Audio configuration";
  // The phone path is passed with its size, so the text never depends on a terminating NUL after
  // it.
  return QString("%1 (%2)").arg(name, QString::fromUtf8(FilesOf(image).phonePath.data(),
                                                        static_cast<qsizetype>(FilesOf(image).phonePath.size())));
}

// The changes a question lists before the rest is only counted.
constexpr size_t kListedChanges = 20;

// The path is built from the name's UTF-8 bytes as toStdString gives them.
fs::path LocalPath(const QString& file) { return fs::path(file.toStdString()); }

// Shows the fix's progress panel while it exists.
class ProgressPanel {
 public:
  // The events are processed without user input so the panel and the empty bar are painted before
  // the blocking fix starts, while clicks made meanwhile are not handled.
  ProgressPanel(QWidget* panel, QProgressBar* bar) : panel_(panel), bar_(bar) {
    bar_->setValue(0);
    panel_->show();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  // Because this runs in the destructor, the panel also disappears when the fix throws and Guarded
  // shows the error.
  ~ProgressPanel() {
    bar_->setValue(0);
    panel_->hide();
  }
  // Moves the bar to the given value and repaints it at once, since no event loop runs during the
  // fix.
  void Reached(int index) {
    bar_->setValue(index);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

 private:
  QWidget* panel_;
  QProgressBar* bar_;
};

}  // namespace

// Any std::exception a handler throws becomes an error box, so a failing workflow never leaves the
// slot by an exception; other exception types are not caught here.
template <class F>
void MainWindow::Guarded(F&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowErrorText(e.what());
  }
}

void MainWindow::ConnectActions() {
  // Both helpers look controls up by object name, so a renamed control in the built window breaks
  // its binding here.
  auto onClick = [this](const char* button, auto action) {
    connect(Find<QToolButton>(button), &QToolButton::clicked, this, action);
  };
  auto onItem = [this](const char* item, auto action) {
    connect(Find<QAction>(item), &QAction::triggered, this, action);
  };

  // The pop-up menus open at fixed offsets from the window frame's top-left corner, not at the
  // button.
  onClick("SpeedButton1", [this] { PopUp("Load", 50, 75); });
  onClick("SpeedButton2", [this] { PopUp("Save", 200, 75); });
  onClick("SpeedButton8", [this] { OpenHexView(ImageId::Gain); });
  onClick("SpeedButton5", [this] { PopUp("Loadp", 50, 75); });
  onClick("SpeedButton6", [this] { PopUp("Savep", 200, 75); });
  onClick("SpeedButton51", [this] { PopUp("Fix", 275, 50); });
  onClick("SpeedButton34", [this] { OpenHexView(ImageId::Param); });
  onClick("SpeedButton60", [this] { PopUp("GL", 50, 75); });
  onClick("SpeedButton62", [this] { PopUp("GS", 200, 75); });
  onClick("SpeedButton35", [this] { OpenHexView(ImageId::Cfg); });

  struct TableItems {
    ImageId image;
    const char* phoneGet;
    const char* fileGet;
    const char* phonePut;
    const char* filePut;
  };
  // Each table has four menu items: get from the phone, get from a file, put to the phone and put
  // to a file.
  for (const TableItems& t : {TableItems{ImageId::Gain, "Phone1", "File1", "Phone2", "File2"},
                              TableItems{ImageId::Param, "N1", "N2", "N3", "N4"},
                              TableItems{ImageId::Cfg, "P1", "F1", "P2", "F2"}}) {
    // The image is copied out so each lambda captures its own value rather than the loop's
    // temporary entry.
    const ImageId image = t.image;
    onItem(t.phoneGet, [this, image] { GetFromPhone(image); });
    onItem(t.fileGet, [this, image] { GetFromFile(image); });
    onItem(t.phonePut, [this, image] { WriteToPhone(image); });
    onItem(t.filePut, [this, image] { WriteToFile(image); });
  }
  onItem("N5", [this] { FixOnPhone(); });
  onItem("N6", [this] { FixFile(); });

  // A type chosen by the person (directly or by a model) stands: detection at attachment does
  // not override it, and it is stored as chosen.
  connect(Find<QComboBox>("ComboBox1"), &QComboBox::activated, this, [this](int model) {
    typeChosen_ = true;
    ChooseModel(model);
  });
  connect(Find<QComboBox>("ComboBox2"), &QComboBox::activated, this, [this] {
    typeChosen_ = true;
    ApplyPhoneType();
  });
  // Only a language picked here becomes the stored one at Apply or exit; otherwise ChosenLanguage
  // keeps the stored name.
  connect(Find<QComboBox>("LangList"), &QComboBox::activated, this, [this] { languageChosen_ = true; });
  onClick("SpeedButton59", [this] { DetectPhoneType(); });

  for (const char* name : {"ListBox1", "ListBox2", "ListBox3"}) {
    QListWidget* list = Find<QListWidget>(name);
    // Selecting a row in any of the three preset lists fills that list's memo with the package's
    // description.
    connect(list, &QListWidget::currentRowChanged, this, [this, list] { ShowPackageInfo(list); });
  }
  onClick("SpeedButton56", [this] { CreatePresetFromPhone(PackageKind::GainParam); });
  // ListBox1 is the base list and ListBox2 the backups' gain-and-param list; both restore through
  // the same workflow.
  onClick("SpeedButton44", [this] { RestoreSelectedPreset(Find<QListWidget>("ListBox2")); });
  onClick("SpeedButton50", [this] { DeleteSelectedPreset(PackageKind::GainParam); });
  onClick("SpeedButton9", [this] { RestoreSelectedPreset(Find<QListWidget>("ListBox1")); });
  onClick("SpeedButton64", [this] { CreatePresetFromPhone(PackageKind::AudioCfg); });
  onClick("SpeedButton65", [this] { RestoreSelectedPreset(Find<QListWidget>("ListBox3")); });
  onClick("SpeedButton66", [this] { DeleteSelectedPreset(PackageKind::AudioCfg); });
  onClick("SpeedButton53", [this] { ShowPhoneReport(); });

  onClick("SpeedButton52", [this] { PickBackupsFolder(); });
  onClick("SpeedButton54", [this] { ApplySettings(); });
  onClick("SpeedButton3", [this] { api_->ConnectPhone(); });
  onClick("SpeedButton7", [this] {
    // The connection is checked first so an unconnected phone gets a status line rather than a
    // restart request.
    if (!api_->IsPhoneConnected()) {
      ShowResult("No phone is connected: there is nothing to restart.");
      return;
    }
    api_->RestartPhone();
    ShowResult("The phone was told to restart.");
  });
}

void MainWindow::PopUp(const QString& menu, int dx, int dy) {
  Find<QMenu>(menu)->popup(frameGeometry().topLeft() + QPoint(dx, dy));
}

// ---- Tables ----------------------------------------------------------------------------------

void MainWindow::GetFromPhone(ImageId image) {
  // A successful read goes through ShowImage, which clears the table's stale mark and refills its
  // controls; a false result shows nothing.
  Guarded([&] {
    if (GetTableFromPhone(*api_, image, SelectedType(), folders_.temp, Image(image))) {
      ShowImage(image);
      ShowResult("Read " + TableName(image) + " from the phone (" +
                 std::to_string(Image(image).Size()) + " bytes).");
    }
  });
}

void MainWindow::GetFromFile(ImageId image) {
  // A cancelled dialog gives no name and nothing is read.
  const std::optional<QString> file = interaction_.OpenFileName(kTableFileFilter);
  if (!file) return;
  Guarded([&] {
    LoadImage(image, LocalPath(*file));
    ShowResult("Read " + file->toStdString() + " (" + std::to_string(Image(image).Size()) + " bytes).");
  });
}

// ShowImage clears the stale mark, so callers that must keep it, as OpenHexView does, read it
// before this call.
void MainWindow::LoadImage(ImageId image, const fs::path& file) {
  Image(image).LoadFromFile(file);
  ShowImage(image);
}

// The caption is the innermost tab page holding the spin box, joined to the row's label: page "A"
// and label "B" give "A / B". Without a page only the row is returned.
QString MainWindow::FieldCaption(const FieldBinding& binding) const {
  auto* spin = Find<QSpinBox>(QString::fromUtf8(binding.control.data(),
                                                static_cast<qsizetype>(binding.control.size())));
  // The tab of the innermost page and the row's label, as the window shows them.
  QString page;
  // The walk goes up from the spin box's parent and stops at the first ancestor that tabOwner_
  // knows as a tab page; a missing spin box leaves the page empty.
  for (QWidget* w = spin ? spin->parentWidget() : nullptr; w && page.isEmpty(); w = w->parentWidget())
    if (auto it = tabOwner_.find(w); it != tabOwner_.end())
      page = WithoutMnemonic(it->second->tabText(it->second->indexOf(w)));
  auto* label = Find<QLabel>(QString::fromUtf8(binding.label.data(),
                                               static_cast<qsizetype>(binding.label.size())));
  const QString row = label ? WithoutMnemonic(label->text()) : QString::fromUtf8(binding.control.data());
  return page.isEmpty() ? row : page + " / " + row;
}

// writes and old run in parallel: old[i] holds the phone's present bytes for writes[i], and an
// empty old[i] means the phone has no such table.
bool MainWindow::ConfirmTableWrite(const std::vector<TableWrite>& writes,
                                   const std::vector<std::vector<uint8_t>>& old) {
  QStringList lines;
  for (size_t i = 0; i < writes.size(); ++i) {
    const TableWrite& w = writes[i];
    const QString table = QString::fromStdString(TableName(w.image));
    if (old[i].empty()) {
      lines << QString("The phone has no %1 yet; it gets this one (%2 bytes).").arg(table).arg(w.bytes.size());
      continue;
    }
    // A size change is reported, and the changes found are still listed below it.
    if (old[i].size() != w.bytes.size())
      lines << QString("The phone's %1 holds %2 bytes; it is replaced whole by %3 bytes.")
                   .arg(table).arg(old[i].size()).arg(w.bytes.size());
    const std::vector<ByteChange> changes = TableChanges(w.image, old[i], w.bytes);
    // "Nothing differs" is said only when the sizes also match; a size change without byte changes
    // only gets the size line and the heading.
    if (changes.empty() && old[i].size() == w.bytes.size()) {
      lines << QString("Nothing in it differs from the phone's %1.").arg(table);
      continue;
    }
    lines << QString("Changes to the phone's %1:").arg(table);
    for (size_t c = 0; c < changes.size() && c < kListedChanges; ++c) {
      const ByteChange& change = changes[c];
      const QString what = change.field ? FieldCaption(*change.field)
                                        : QString("byte %1").arg(change.offset);
      lines << QString::fromUtf8("  %1: %2 \u2192 %3").arg(what).arg(change.oldValue).arg(change.newValue);
    }
    // With 27 changes, 20 are listed by name and one line says "and 7 more bytes".
    if (changes.size() > kListedChanges)
      lines << QString("  and %1 more bytes").arg(changes.size() - kListedChanges);
  }
  // The answer is what hooks.confirm hands back to PutTableToPhone.
  return interaction_.Question(kApplicationTitle, "Write to the phone?\n\n" + lines.join('\n'));
}

void MainWindow::WriteToPhone(ImageId image) {
  // A stale page is refused before any phone access, so the table it shows cannot overwrite what a
  // preset, a fix or a failed write left on the phone.
  if (IsStale(image)) {
    ShowErrorText("Nothing was written: " + TableName(image) +
                  " on the phone was changed since this page was filled (by a preset, a fix or a "
                  "write that failed). Get it from the phone first, then make the changes again.");
    return;
  }
  Guarded([&] {
    WriteHooks hooks;
    hooks.confirm = [this](const std::vector<TableWrite>& writes,
                           const std::vector<std::vector<uint8_t>>& old) {
      return ConfirmTableWrite(writes, old);
    };
    try {
      // An empty result with ConnectedFlag set gets "Nothing was written."; without that flag no
      // status is shown.
      if (auto written = PutTableToPhone(*api_, image, SelectedType(), TableWriteFolders(),
                                         Image(image), &Spins(), hooks))
        ShowResult(*written);
      else if (api_->ConnectedFlag())
        ShowResult("Nothing was written.");
    } catch (const TableWriteError& e) {
      // Only a failed write that could not put the old table back makes the page stale; the
      // rethrow lets Guarded show the error.
      if (e.State() == WriteState::NotRestored) MarkStale(image);
      throw;
    }
  });
}

void MainWindow::WriteToFile(ImageId image) {
  TableImage& table = Image(image);
  // The size check comes first, so a table too small to write never reaches the file dialog.
  if (!ImageLargeEnough(image, TableAction::WriteToFile, table.Size())) {
    api_->ShowErrorMessage(2);
    return;
  }
  Guarded([&] {
    // Stored before the dialog: a cancelled dialog leaves the values in the image.
    StoreControls(image, Spins(), table);
    const std::optional<QString> file = interaction_.SaveFileName();
    if (!file) return;
    // Gain and param tables get ".bin", also after a name that ends in it.
    const QString name = image == ImageId::Cfg ? *file : *file + ".bin";
    table.SaveToFile(LocalPath(name));
    ShowResult("Wrote " + name.toStdString() + " (" + std::to_string(table.Size()) + " bytes).");
  });
}

void MainWindow::OpenHexView(ImageId image) {
  TableImage& table = Image(image);
  if (!ImageLargeEnough(image, TableAction::HexView, table.Size())) {
    ShowResult("No table to show yet: get one from the phone or a file first.");
    return;
  }
  Guarded([&] {
    // The image is written to a work file in the temp folder, which the hex view edits in place.
    const fs::path work = folders_.temp / FilesOf(image).hexFile;
    table.SaveToFile(work);
    // Saved in the hex view: the image takes the work file back.
    if (ShowHexView(QString::fromStdString(work.string()), TableTitle(image))) {
      // Read before LoadImage, whose ShowImage clears the mark.
      const bool stale = IsStale(image);
      LoadImage(image, work);
      if (stale) MarkStale(image);  // edited, it still is not the phone's table
    }
  });
}

// Returns the saved prefix only when the dialog was accepted and something was saved; a load error
// is shown as a box and, like a cancel, gives no value.
std::optional<QString> MainWindow::ShowHexView(const QString& workFile, const QString& table) {
  QString error;
  if (!hexView_->Load(workFile, table, &error)) {
    ShowErrorText(error.toStdString());
    return std::nullopt;
  }
  if (interaction_.RunModal(*hexView_) != QDialog::Accepted || hexView_->SavedPrefix().isEmpty())
    return std::nullopt;
  return hexView_->SavedPrefix();
}

void MainWindow::FixOnPhone() {
  // The connection is checked before the progress panel appears.
  if (!api_->IsPhoneConnected()) {
    api_->ShowErrorMessage(0);
    return;
  }
  Guarded([&] {
    // The panel lives for the whole handler and is hidden again when the fix ends or throws.
    ProgressPanel progress(Find<QWidget>("Panel4"), Find<QProgressBar>("pb"));
    try {
      if (auto written = FixParamOnPhone(*api_, SelectedType(), TableWriteFolders())) {
        progress.Reached(3643);
        // The phone's param table is now the widened one; the page shows the one read before.
        if (Image(ImageId::Param).Size() > 0) MarkStale(ImageId::Param);
        ShowResult(*written);
      }
    } catch (const TableWriteError& e) {
      if (e.State() == WriteState::NotRestored) MarkStale(ImageId::Param);
      throw;
    }
  });
}

void MainWindow::FixFile() {
  // A cancelled dialog ends the file fix before the progress panel appears; the fix of a file
  // never touches a page's stale mark.
  const std::optional<QString> file = interaction_.OpenFileName(kFixFileFilter);
  if (!file) return;
  Guarded([&] {
    ProgressPanel progress(Find<QWidget>("Panel4"), Find<QProgressBar>("pb"));
    FixParamFile(LocalPath(*file));
    progress.Reached(3643);
    ShowResult(file->toStdString() + " widened to " + std::to_string(kWideParamSize) + " bytes.");
  });
}

void MainWindow::ChooseModel(int model) {
  // A model with a type moves the type list to it; in both cases the type's pages are laid out
  // once by ApplyPhoneType.
  if (const std::optional<int> type = PhoneTypeForModel(model)) {
    auto* types = Find<QComboBox>("ComboBox2");
    // Blocked so the type list's change signals run no handler while the index is set.
    const QSignalBlocker block(types);
    types->setCurrentIndex(*type);
  }
  ApplyPhoneType();
}

void MainWindow::DetectPhoneType() { RunDetection(true); }

// Runs from every status tick, but works only once per window, after start-up and when the phone
// is ready.
void MainWindow::DetectAtFirstAttach() {
  if (attachDetectDone_ || !startedUp_ || !api_->IsPhoneReady()) return;
  // Set before the typeChosen_ test, so a chosen type skips detection for good and no later tick
  // tries again.
  attachDetectDone_ = true;
  if (!typeChosen_) RunDetection(false);
}

// byButton picks the reporting: a run from the button shows boxes, a run at attachment writes only
// to the status line.
void MainWindow::RunDetection(bool byButton) {
  try {
    const std::optional<Detection> found = orvandel::DetectPhoneType(*api_);
    if (!found) {
      // No result means no phone answered; only the button run says so with an error box.
      if (byButton) api_->ShowErrorMessage(0);
      return;
    }
    if (!found->type) {
      const std::string text = "No phone type fits the phone's tables (gain table " +
                               std::to_string(found->gainSize) + ", param table " +
                               std::to_string(found->paramSize) + ", audio configuration " +
                               std::to_string(found->cfgSize) + " bytes; 0: none). The type stays as it was.";
      if (byButton) ShowErrorText(text);
      else ShowResult(text);
      return;
    }
    auto* types = Find<QComboBox>("ComboBox2");
    auto* models = Find<QComboBox>("ComboBox1");
    // Both lists are blocked so setting their indexes runs no handler that would mark the type as
    // chosen.
    const QSignalBlocker blockTypes(types);
    const QSignalBlocker blockModels(models);
    types->setCurrentIndex(*found->type);
    // The model found does not choose its own type: the type from the sizes stands.
    if (found->model) models->setCurrentIndex(*found->model);
    else models->setCurrentIndex(-1);  // no model of another type stays beside the type found
    typeChosen_ = false;  // found, not chosen: the next start finds it again
    ApplyPhoneType();
    // On to the tables found.
    if (byButton) {
      auto* pages = Find<QTabWidget>("PageControl1");
      // Gain-and-param types lead to one page, other types to the audio configuration page.
      pages->setCurrentWidget(Find<QWidget>(IsGainParamType(*found->type) ? "TabSheet2" : "TabSheet13"));
    }
    ShowResult("Detected " + TypeName(*found->type) +
               (found->model ? ", model " + std::string(PhoneModels()[static_cast<size_t>(*found->model)].name)
                             : std::string()) +
               (byButton ? "." : " from the phone's tables."));
  } catch (const std::exception& e) {
    // An automatic run reports a failure in the status line only, without a box.
    if (byButton) ShowErrorText(e.what());
    else ShowResult(e.what());
  }
}

void MainWindow::RunRowButton(const RowButton& button) {
  switch (button.kind) {
    case RowButtonKind::Master:
    case RowButtonKind::Mic:
      // Master and Mic rows each edit one gain byte at the button's offset.
      EditGainByte(button.offset);
      break;
    case RowButtonKind::Hds:
      // Both bytes are asked for; cancelling the first box does not skip the second.
      EditGainByte(button.offset);
      EditGainByte(button.secondOffset);
      break;
    case RowButtonKind::Info:
      // Info rows show a language text with the button's suffix appended.
      ShowRowInfo(button.infoKey, button.infoSuffix);
      break;
  }
}

bool MainWindow::EditGainByte(int offset) {
  // Uses the hex view's size rule, so a byte is edited only in a gain table large enough to show.
  if (!ImageLargeEnough(ImageId::Gain, TableAction::HexView, gain_.Size())) {
    ShowResult("No gain table to edit yet: get one from the phone or a file first.");
    return false;
  }
  bool equal = false;
  Guarded([&] {
    // The prompt shows the byte's current text and returns what was typed; an exception leaves the
    // result false.
    equal = orvandel::EditGainByte(
        gain_, offset,
        [this](const std::string& current) {
          return interaction_
              .InputText(QString::fromStdString(GetLangText("S1")),
                         QString::fromStdString(GetLangText("S2")), QString::fromStdString(current))
              .toStdString();
        },
        &Spins());
  });
  return equal;
}

void MainWindow::ShowRowInfo(std::string_view key, std::string_view suffix) {
  // The suffix is appended to the language text as it stands.
  ShowInfo(QString::fromStdString(GetLangText(key) + std::string(suffix)));
}

void MainWindow::ShowInfo(const QString& text) {
  // The text is set before the modal run so the box opens with it.
  infoBox_->SetText(text);
  interaction_.RunModal(*infoBox_);
}

// ---- Presets and report ----------------------------------------------------------------------

QListWidget* MainWindow::ListOf(PackageKind kind) const {
  // Only the backups' lists are returned: GainParam maps to ListBox2, any other kind to ListBox3.
  return Find<QListWidget>(kind == PackageKind::GainParam ? "ListBox2" : "ListBox3");
}

QPlainTextEdit* MainWindow::MemoOf(QListWidget* list) const {
  const QString name = list->objectName();
  // ListBox1 maps to Memo2, ListBox2 to Memo3, and any other list to Memo5.
  return Find<QPlainTextEdit>(name == "ListBox1" ? "Memo2" : name == "ListBox2" ? "Memo3" : "Memo5");
}

namespace {

void FillList(QListWidget* list, const std::vector<PresetEntry>& entries) {
  // Blocked so clearing and filling the list do not run ShowPackageInfo for each row change.
  const QSignalBlocker block(list);
  list->clear();
  for (const PresetEntry& entry : entries) {
    auto* item = new QListWidgetItem(QString::fromStdString(common::EscapeControlBytes(entry.name)), list);
    // The item shows the escaped name but keeps the package's path for reading, restoring and
    // deleting.
    item->setData(Qt::UserRole, QString::fromStdString(entry.path.string()));
  }
  list->setCurrentRow(-1);
}

}  // namespace

// The gain-and-param and audio lists are read from the backups folder.
void MainWindow::RefreshPresetList(PackageKind kind) { FillList(ListOf(kind), ListPresets(backups_, kind)); }

void MainWindow::FillBaseList() {
  QListWidget* list = Find<QListWidget>("ListBox1");
  // The base list comes from the program's base folder, sorted, and is always of the
  // gain-and-param kind.
  FillList(list, ListPresetsSorted(folders_.base, PackageKind::GainParam));
  if (list->count() > 0) {
    // The first row is selected with signals blocked, so ShowPackageInfo does not run for it here.
    const QSignalBlocker block(list);
    list->setCurrentRow(0);
  }
}

void MainWindow::ShowPackageInfo(QListWidget* list) {
  QPlainTextEdit* memo = MemoOf(list);
  // The memo is cleared first, so an empty list or no selection leaves it blank.
  memo->clear();
  if (list->count() == 0 || list->currentRow() < 0) return;
  const fs::path package = LocalPath(list->currentItem()->data(Qt::UserRole).toString());
  Guarded([&] {
    QStringList lines;
    // Each line of the package's information is decoded and escaped like the phone's texts.
    for (const std::string& line : PackageInfoLines(ReadPackageInfo(package)))
      lines << PhoneText(line);
    memo->setPlainText(lines.join('\n'));
  });
}

void MainWindow::CreatePresetFromPhone(PackageKind kind) {
  Guarded([&] {
    // The current local time is handed to CreatePreset with the folders and phone type.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto created = CreatePreset(*api_, kind, SelectedType(), folders_, backups_, local);
    // No result is reported with the error message 0, and the list is left as it was.
    if (!created) {
      api_->ShowErrorMessage(0);
      return;
    }
    interaction_.Message(QString(), "Ok!", Interaction::Icon::Information);
    RefreshPresetList(kind);
    ShowResult("Preset " + created->filename().string() + " made of the phone's tables in " +
               backups_.string() + ".");
  });
}

void MainWindow::RestoreSelectedPreset(QListWidget* list) {
  if (list->count() == 0 || list->currentRow() < 0) {
    ShowResult("Choose a preset in the list first.");
    return;
  }
  if (!api_->IsPhoneConnected()) {
    api_->ShowErrorMessage(0);
    return;
  }
  // ListBox3 holds audio configuration presets; ListBox1 and ListBox2 both hold gain-and-param
  // presets.
  const PackageKind kind =
      list->objectName() == "ListBox3" ? PackageKind::AudioCfg : PackageKind::GainParam;
  const QString name = list->currentItem()->text();
  const QString tables = kind == PackageKind::GainParam ? "gain and param tables" : "audio configuration";
  if (!interaction_.Question(kApplicationTitle,
                             QString("Write the preset \"%1\" to the phone?\nThe phone's %2 will "
                                     "be replaced.")
                                 .arg(name, tables)))
    return;
  const fs::path package = LocalPath(list->currentItem()->data(Qt::UserRole).toString());
  // The tables this preset replaces, which a failed write may leave stale.
  const std::vector<ImageId> images = kind == PackageKind::GainParam
                                          ? std::vector<ImageId>{ImageId::Gain, ImageId::Param}
                                          : std::vector<ImageId>{ImageId::Cfg};
  Guarded([&] {
    PackageTables tables;
    std::optional<std::string> written;
    try {
      // The empty braces pass default hooks; tables receives the bytes the preset held.
      written = RestorePreset(*api_, package, kind, SelectedType(), TableWriteFolders(), {}, &tables);
    } catch (const TableWriteError& e) {
      if (e.State() == WriteState::NotRestored)
        for (ImageId image : images) MarkStale(image);
      throw;
    }
    if (!written) {
      api_->ShowErrorMessage(0);
      return;
    }
    // The pages show what the phone holds now: the preset's tables.
    if (kind == PackageKind::GainParam) {
      gain_.SetBytes(tables.gain);
      param_.SetBytes(tables.param);
    } else {
      cfg_.SetBytes(tables.audio);
    }
    for (ImageId image : images) ShowImage(image);
    ShowResult(*written);
    interaction_.Message(QString(), "Ok!", Interaction::Icon::Information);
  });
}

void MainWindow::DeleteSelectedPreset(PackageKind kind) {
  QListWidget* list = ListOf(kind);
  // The selection is checked before the question, so a delete always names an existing row.
  if (list->currentRow() < 0 || !list->currentItem()) {
    ShowResult("Choose a preset in the list first.");
    return;
  }
  const QString name = list->currentItem()->text();
  if (!interaction_.Question(kApplicationTitle, QString("Delete the preset \"%1\"?").arg(name)))
    return;
  const fs::path package = LocalPath(list->currentItem()->data(Qt::UserRole).toString());
  Guarded([&] {
    // The list is read again from the folder after the deletion, so it shows what is left.
    DeletePreset(package);
    RefreshPresetList(kind);
    ShowResult("Preset " + package.filename().string() + " deleted.");
  });
}

void MainWindow::ShowPhoneReport() {
  // No value means no phone; the report text shown before stays.
  const std::optional<std::vector<std::string>> lines = PhoneReport(*api_);
  if (!lines) {
    ShowResult("No phone is connected: the report stays as it was.");
    return;
  }
  QStringList shown;
  for (const std::string& line : *lines) shown << PhoneText(line);
  // The report's lines are decoded and escaped like the other phone texts.
  Find<QPlainTextEdit>("GI")->setPlainText(shown.join('\n'));
}

void MainWindow::PickBackupsFolder() {
  auto* edit = Find<QLineEdit>("Edit1");
  const QString typed = edit->text();
  // The picker starts in the typed folder only when it exists; otherwise it keeps its own.
  if (!typed.isEmpty() && QDir(typed).exists()) folderPicker_->SetCurrentDirectory(typed);
  // Only an accepted pick replaces the text; it is stored when settings are applied or at exit, as
  // ChosenBackups reads Edit1.
  if (interaction_.RunModal(*folderPicker_) == QDialog::Accepted)
    edit->setText(folderPicker_->ChosenFolder());
}

}  // namespace orvandel::gui
