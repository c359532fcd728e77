// The tuner's main window (TForm1): the model and type lists, the table pages with their spin
// controls and per-row buttons, the preset pages, the phone report, the settings and about
// pages, and the status bar. The pages are built from the field map; every control carries its
// name as objectName. The window holds the three table images and calls the core's workflows;
// what it asks of the person goes through an Interaction.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/connection_check_dialog.h"
#include "orvandel/phone/celvanta_api.h"
#include "orvandel/presets/package.h"
#include "orvandel/shell/folders.h"
#include "orvandel/shell/language.h"
#include "orvandel/shell/options.h"
#include "orvandel/tables/field_map.h"
#include "orvandel/tables/phone_types.h"
#include "orvandel/tables/table_image.h"
#include "orvandel/workflows/phone_tables.h"

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace orvandel::gui {

class FolderPicker;
class HexView;
class InfoBox;
class Interaction;

inline constexpr const char* kWindowCaption = "Kestrabel 1.2.0.8";
inline constexpr const char* kApplicationTitle = "Kestrabel";
inline constexpr int kWindowWidth = 683;
inline constexpr int kWindowHeight = 611;

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // The phone is reached through `library`; nothing is read from the program folder before
  // StartUp.
  MainWindow(const std::filesystem::path& programFolder, CelvantaFunctions& library,
             Interaction& interaction, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The start-up sequence: folders, options, phone type, lists, language, tabs, phone library.
  void StartUp();
  // "Apply settings": stores language and Backups folder, then runs the start-up sequence again.
  void ApplySettings();
  // The exit sequence: stores the options and removes the Temp folder. Runs once; closing the
  // window runs it.
  void ExitSequence();
  // The once-a-second link state in XStatus.
  void StatusTick();

  // A control (widget, menu or menu item) by its name; nullptr when there is none.
  QObject* Control(const QString& name) const;
  template <class T>
  T* Find(const QString& name) const {
    return qobject_cast<T*>(Control(name));
  }
  QStringList ControlNames() const;

  TableImage& Image(ImageId image);
  CelvantaApi& Api() { return *api_; }
  SpinValues& Spins();
  const ProgramFolders& Folders() const { return folders_; }
  const std::filesystem::path& CurrentBackupsFolder() const { return backups_; }
  std::string GetLangText(std::string_view key) const { return language_.GetLangText(key); }
  // The name of the open language file ("" when none could be opened).
  const std::string& OpenLanguage() const { return openLanguage_; }
  QTimer* StatusTimer() const { return statusTimer_; }
  // A look at why there is no usable phone is in progress (its result shows in the status).
  bool LookingWhyNoPhone() const { return noPhoneLook_ && noPhoneLook_->Running(); }
  InfoBox* InfoWindow() const { return infoBox_; }
  FolderPicker* FolderWindow() const { return folderPicker_; }
  HexView* HexWindow() const { return hexView_; }

  // Sets page visibility and the "fix" button from the selected phone type.
  void ApplyPhoneType();
  // Sets every caption from the open language file.
  void ApplyLanguage();

  // Whether an image no longer shows the phone's table (the phone's table changed another way,
  // or a write left it unknown): Save to the phone then refuses until the next Get.
  bool IsStale(ImageId image) const { return stale_[static_cast<int>(image)]; }

  // Table editing.
  void GetFromPhone(ImageId image);
  void GetFromFile(ImageId image);
  void WriteToPhone(ImageId image);
  void WriteToFile(ImageId image);
  void OpenHexView(ImageId image);
  void FixOnPhone();
  void FixFile();
  void ChooseModel(int model);
  void DetectPhoneType();
  // Once per start, when the phone is first ready: the type is found from the phone's tables
  // unless the person chose one by hand.
  void DetectAtFirstAttach();
  bool TypeChosenByHand() const { return typeChosen_; }
  // Direct entry of one gain byte; see orvandel::EditGainByte.
  bool EditGainByte(int offset);
  void ShowRowInfo(std::string_view key, std::string_view suffix);
  void ShowInfo(const QString& text);
  // Shows the hex view on a work file of a table; the three-letter prefix of the file when it
  // was saved.
  std::optional<QString> ShowHexView(const QString& workFile, const QString& table);

  // Presets and the phone report.
  void RefreshPresetList(PackageKind kind);
  void FillBaseList();
  void ShowPackageInfo(QListWidget* list);
  void CreatePresetFromPhone(PackageKind kind);
  void RestoreSelectedPreset(QListWidget* list);
  void DeleteSelectedPreset(PackageKind kind);
  void ShowPhoneReport();
  void PickBackupsFolder();

  // Renders the window into a PNG file.
  bool SaveScreenshot(const QString& file);
  // What the window shows, as text: the title, the status bar, the pages shown, and a line per
  // control a screen reader finds there: control NAME x,y,w,h inside|clipped "ACCESSIBLE NAME".
  std::string Describe() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  class SpinBoxes;
  class Boxes;

  template <class T>
  T* Register(T* object, const QString& name);
  QToolButton* MakeButton(QWidget* parent, const QString& name, const QString& caption,
                          const QString& image = {});
  QSpinBox* MakeSpin(QWidget* parent, const FieldBinding& binding);
  QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& caption);
  QWidget* MakePage(QTabWidget* tabs, const QString& name, const QString& caption);
  QMenu* MakeMenu(const QString& name, std::initializer_list<std::pair<const char*, const char*>> items);
  // A preset list: its files, a memo for the chosen one's description, and its buttons.
  QGroupBox* MakePresetBox(QWidget* parent, const QString& caption, const QString& name,
                           const QString& listName, const QString& memoName,
                           std::initializer_list<std::pair<const char*, const char*>> buttons);

  void BuildWindow();
  QWidget* BuildTopBar();
  void BuildMenus();
  void BuildGainPage(QWidget* page);
  void BuildParamPage(QWidget* page);
  void BuildCfgPage(QWidget* page);
  void BuildGainPresetPage(QWidget* page);
  void BuildAudioPresetPage(QWidget* page);
  void BuildReportPage(QWidget* page);
  void BuildSettingsPage(QWidget* page);
  void BuildAboutPage(QWidget* page);
  QWidget* BuildStatusBar();
  QWidget* BuildProgressPanel();
  void AddBindingRows(QWidget* page, QGridLayout* grid, ImageId image, std::string_view pageName,
                      std::string_view innerPage, int firstRow);
  void ConnectActions();

  void PopUp(const QString& menu, int dx, int dy);
  void RunRowButton(const RowButton& button);
  void SetCaption(const QString& control, const QString& text, bool hint);
  // The names a screen reader reads, from the captions shown (again after each language change).
  void ApplyAccessibleNames();
  QString PageCaptionOf(QWidget* w) const;
  void SelectTab(QTabWidget* tabs, int index);
  void KeepVisibleTab(QTabWidget* tabs);
  QListWidget* ListOf(PackageKind kind) const;
  QPlainTextEdit* MemoOf(QListWidget* list) const;
  int SelectedType() const;
  // Loads a table file into the image and shows it. Throws Error.
  void LoadImage(ImageId image, const std::filesystem::path& file);
  // Shows an image in its controls: every control of the image empty first, then those the
  // image holds filled (a short image leaves the rest empty and disabled). The image is no
  // longer stale. Throws the out-of-bounds Error of the fill.
  void ShowImage(ImageId image);
  void MarkStale(ImageId image) { stale_[static_cast<int>(image)] = true; }
  // What Save > Phone asks before it writes: the fields whose values change, old -> new.
  bool ConfirmTableWrite(const std::vector<TableWrite>& writes,
                         const std::vector<std::vector<uint8_t>>& old);
  // "Levels / Step 3" for a field, by the captions the window shows.
  QString FieldCaption(const FieldBinding& binding) const;
  // Access keys for the captions, per group of controls shown together.
  void AssignAccessKeys();
  // Rescue copies left by an earlier run, and stored options that were not taken, once at the
  // first start-up.
  void ShowStartUpNotices();
  // Runs detection and applies what it found; `byButton`: the person asked (a failure shows a
  // box, and the tables page is shown).
  void RunDetection(bool byButton);
  // The language and Backups folder chosen on the settings page, as the options store them.
  std::string ChosenLanguage() const;
  std::string ChosenBackups() const;
  void ShowOptionsWriteError(const std::string& error);
  // Runs a handler; an error it raises ends it with its message.
  template <class F>
  void Guarded(F&& handler);
  void ShowErrorText(const std::string& text);
  // Shows what an action did, or why it could not act, in the status bar (XResult).
  void ShowResult(const std::string& text);
  WriteFolders TableWriteFolders() const { return {folders_.temp, RescueFolders(backups_)}; }

  std::filesystem::path programFolder_;
  Interaction& interaction_;
  std::unique_ptr<Boxes> boxes_;
  std::unique_ptr<CelvantaApi> api_;
  std::unique_ptr<SpinBoxes> spins_;

  ProgramFolders folders_;
  Options options_;
  std::filesystem::path backups_;
  LanguageFile language_;
  std::string openLanguage_;
  TableImage gain_, param_, cfg_;
  bool startedUp_ = false;
  bool noticesShown_ = false;
  bool attachDetectDone_ = false;
  bool stale_[3] = {false, false, false};
  // The person picked a language in the list (else the stored one is kept at exit).
  bool languageChosen_ = false;
  std::string languageProblem_;
  // The person chose the phone type (or a model) by hand; detection does not override it.
  bool typeChosen_ = false;
  bool exited_ = false;

  std::map<QString, QObject*> controls_;
  std::map<QWidget*, QTabWidget*> tabOwner_;
  QTimer* statusTimer_ = nullptr;
  // Why there is no usable phone (on the USB bus only: a virtual phone has no such reasons).
  void LookWhyNoPhone(bool connected);
  bool onUsbBus_ = false;
  common::NoPhoneLook* noPhoneLook_ = nullptr;
  QElapsedTimer sinceStart_;
  qint64 usableSinceMs_ = -1;  // a device the system lets us use is on the bus, yet no phone
  InfoBox* infoBox_ = nullptr;
  FolderPicker* folderPicker_ = nullptr;
  HexView* hexView_ = nullptr;
};

}  // namespace orvandel::gui
