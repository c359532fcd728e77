// The main window's controls, built from the field map, the phone types and the row buttons.
#include "orvandel/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "common/screen_fit.h"
#include "orvandel/gui/aux_windows.h"
#include "orvandel/gui/button_images.h"
#include "orvandel/gui/interaction.h"
#include "orvandel/presets/package.h"
#include "orvandel/shell/captions.h"

namespace orvandel::gui {

namespace {

// Uses the view's explicit length, so the text need not be null-terminated.
QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The gain table's sub-pages in tab order: field-map page, tab sheet, built-in caption.
struct SubPage {
  const char* page;
  const char* sheet;
  const char* caption;
};
// The array order is the tab order of PageControl2; each page value must equal the field map's
// page name for AddBindingRows to fill that tab.
constexpr SubPage kGainPages[] = {{"Master", "TabSheet8", "Master"},
                                  {"D", "TabSheet5", "D"},
                                  {"D2", "TabSheet6", "D2"},
                                  {"Bluetooth", "TabSheet7", "Bluetooth"},
                                  {"mics", "TabSheet9", "mics"}};

// The inner pages of each audio-configuration sub-page, in tab order.
struct InnerPages {
  // Compared with each phone type's cfgSubPageCaption in BuildCfgPage; a sub-page whose caption
  // matches no entry gets no inner tabs.
  const char* subPageCaption;
  const char* control;  // the inner tab set
  std::initializer_list<const char*> sheets;
};
// Each sheet name becomes an inner tab whose caption drops the first eight letters: "TabSheet17"
// shows as "17".
const InnerPages kCfgInner[] = {{"5156", "PageControl4", {"TabSheet17", "TabSheet18"}},
                                {"6132", "PageControl5", {"TabSheet19", "TabSheet20"}},
                                {"7546", "PageControl6", {"TabSheet21"}},
                                {"6592", "PageControl7", {"TabSheet23", "TabSheet24"}}};

// Rows of eight values share one label rule: the first pages of the audio configuration.
bool IsEightValueGroup(std::string_view sheet) {
  // Bindings on these sheets without a caption are labelled "Step n"; all others "Value n".
  return sheet == "TabSheet17" || sheet == "TabSheet19" || sheet == "TabSheet21" ||
         sheet == "TabSheet23";
}

QFrame* Panel(QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setFrameShape(QFrame::StyledPanel);
  frame->setFrameShadow(QFrame::Raised);
  return frame;
}

QPlainTextEdit* Memo(QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  return memo;
}

}  // namespace

// Every named control built below goes through here, which sets its objectName and records it in
// controls_ so Control can find it by that name later.
template <class T>
T* MainWindow::Register(T* object, const QString& name) {
  object->setObjectName(name);
  // Names are the controls' identities: two controls of one name are a fault of the build.
  if (!controls_.emplace(name, object).second) qFatal("Two controls named %s", qPrintable(name));
  return object;
}

// nullptr for a name that was never registered.
QObject* MainWindow::Control(const QString& name) const {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

QStringList MainWindow::ControlNames() const {
  QStringList names;
  // One entry per registered control, menu actions included, in controls_'s iteration order.
  for (const auto& [name, object] : controls_) names << name;
  return names;
}

// Cfg, and any value the switch does not list, returns cfg_.
TableImage& MainWindow::Image(ImageId image) {
  switch (image) {
    case ImageId::Gain: return gain_;
    case ImageId::Param: return param_;
    case ImageId::Cfg: break;
  }
  return cfg_;
}

QToolButton* MainWindow::MakeButton(QWidget* parent, const QString& name, const QString& caption,
                                    const QString& image) {
  // With an image and no caption the button is a 24 x 24 auto-raised icon; with both, the text
  // stands beside the icon.
  auto* button = Register(new QToolButton(parent), name);
  button->setText(caption);
  if (!image.isEmpty()) {
    button->setIcon(ButtonIcon(image));
    button->setIconSize(QSize(16, 16));
    if (caption.isEmpty()) {
      button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      button->setAutoRaise(true);
      button->setFixedSize(24, 24);
    } else {
      button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
  }
  // Buttons with a caption are at least 64 pixels wide, or 84 when they also carry an icon.
  if (!caption.isEmpty()) button->setMinimumWidth(image.isEmpty() ? 64 : 84);
  button->setMinimumHeight(24);
  return button;
}

QSpinBox* MainWindow::MakeSpin(QWidget* parent, const FieldBinding& binding) {
  // The spin control is registered under the binding's control name and takes its range from the
  // binding and its first value from InitialSpinValue.
  auto* spin = Register(new QSpinBox(parent), Q(binding.control));
  spin->setRange(binding.minValue, binding.maxValue);
  spin->setValue(InitialSpinValue(binding.control));
  spin->setAlignment(Qt::AlignRight);
  spin->setFixedWidth(72);
  return spin;
}

QLabel* MainWindow::MakeLabel(QWidget* parent, const QString& name, const QString& caption) {
  return Register(new QLabel(caption, parent), name);
}

QWidget* MainWindow::MakePage(QTabWidget* tabs, const QString& name, const QString& caption) {
  auto* page = Register(new QWidget(tabs), name);
  tabs->addTab(page, caption);
  // tabOwner_ maps each page to the tab set that holds it.
  tabOwner_[page] = tabs;
  return page;
}

QMenu* MainWindow::MakeMenu(const QString& name,
                            std::initializer_list<std::pair<const char*, const char*>> items) {
  auto* menu = Register(new QMenu(this), name);
  // Each action is registered under its item name, while the second string is its visible text.
  for (const auto& [item, caption] : items) Register(menu->addAction(caption), item);
  return menu;
}

void MainWindow::BuildWindow() {
  setWindowTitle(kWindowCaption);
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  resize(kWindowWidth, kWindowHeight);

  auto* central = new QWidget(this);
  setCentralWidget(central);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 6, 6, 4);
  layout->setSpacing(6);
  layout->addWidget(BuildTopBar());

  auto* pages = Register(new QTabWidget(central), "PageControl1");
  // The pages scroll on a screen too small for them; the bars above and below stay in view and
  // keep the height their texts need, and the pages take the rest.
  auto* scroll = new common::ScrollingPart(pages, central);
  // An Ignored vertical policy keeps the pages' own size hint from setting the window's height;
  // with stretch 1 the scroll area takes whatever height the two bars leave.
  scroll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  layout->addWidget(scroll, 1);
  // The call order here is the tab order of PageControl1.
  BuildGainPage(MakePage(pages, "TabSheet2", "Gain_table"));
  BuildParamPage(MakePage(pages, "TabSheet3", "Param_table"));
  BuildCfgPage(MakePage(pages, "TabSheet13", "Audio_cfg"));
  BuildGainPresetPage(MakePage(pages, "TabSheet12", "BP"));
  BuildAudioPresetPage(MakePage(pages, "TabSheet14", "35"));
  BuildReportPage(MakePage(pages, "TabSheet11", "6"));
  BuildSettingsPage(MakePage(pages, "TabSheet10", "Settings"));
  BuildAboutPage(MakePage(pages, "TabSheet4", "About"));

  layout->addWidget(BuildProgressPanel());
  layout->addWidget(BuildStatusBar());
  BuildMenus();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // On a screen with less room than the window's size it takes what there is (a title bar
    // left over), in the middle.
    const QRect area = screen->availableGeometry();
    // The window is fitted into the screen's free area first, then centred on it using its fitted
    // size.
    common::FitIntoArea(this, area, QSize(8, 2 * fontMetrics().height() + 8));
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

QWidget* MainWindow::BuildTopBar() {
  auto* bar = Register(Panel(this), "Panel5");
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(8, 5, 8, 5);
  layout->setSpacing(8);
  auto* models = Register(new QComboBox(bar), "ComboBox1");
  // One item per entry of PhoneModels, in that order, so an item's index is the model's index in
  // that list.
  for (const PhoneModelInfo& model : PhoneModels()) models->addItem(Q(model.name));
  models->setMaxVisibleItems(20);
  models->setMinimumWidth(110);
  layout->addWidget(models);
  auto* label = MakeLabel(bar, "Label90", "Type");
  layout->addSpacing(10);
  layout->addWidget(label);
  auto* types = Register(new QComboBox(bar), "ComboBox2");
  // setBuddy makes the label's access key move focus to the type list.
  label->setBuddy(types);  // the label's access key reaches the list
  for (const PhoneTypeInfo& type : PhoneTypes()) types->addItem(Q(type.listText));
  types->setMinimumWidth(240);
  layout->addWidget(types, 1);
  layout->addWidget(MakeButton(bar, "SpeedButton59", "detect"));
  return bar;
}

void MainWindow::BuildMenus() {
  // Each menu and each of its two items is registered by name, so they are reached through
  // Control.
  MakeMenu("Load", {{"Phone1", "P"}, {"File1", "F"}});
  MakeMenu("Save", {{"Phone2", "p"}, {"File2", "f"}});
  MakeMenu("Loadp", {{"N1", "P"}, {"N2", "F"}});
  MakeMenu("Savep", {{"N3", "P"}, {"N4", "F"}});
  MakeMenu("Fix", {{"N5", "T"}, {"N6", "F"}});
  MakeMenu("GL", {{"P1", "P"}, {"F1", "F"}});
  MakeMenu("GS", {{"P2", "P"}, {"F2", "F"}});
}

// A grid row per binding of the page: label, spin control, then the row's buttons (MASTER in
// column 2; MIC and HDS in 3 and 4 on the Master page; INFO in column 3 elsewhere).
void MainWindow::AddBindingRows(QWidget* page, QGridLayout* grid, ImageId image,
                                std::string_view pageName, std::string_view innerPage,
                                int firstRow) {
  // Top to bottom, as the rows stand on the page (the field map lists them in the order of the
  // fill walk), so that Tab goes down the page.
  std::vector<const FieldBinding*> rows;
  // All bindings of the image are collected, then sorted by row; stable_sort keeps field-map order
  // among bindings of the same row.
  for (const FieldBinding& b : Bindings(image)) rows.push_back(&b);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const FieldBinding* a, const FieldBinding* b) { return a->row < b->row; });
  for (const FieldBinding* binding : rows) {
    const FieldBinding& b = *binding;
    // Bindings of other pages are skipped; an empty innerPage accepts every inner page of the
    // page.
    if (b.page != pageName || (!innerPage.empty() && b.innerPage != innerPage)) continue;
    QString caption = Q(b.caption);
    if (caption.isEmpty())
      caption = (IsEightValueGroup(b.innerPage) ? QString("Step %1") : QString("Value %1")).arg(b.row);
    // firstRow is 1 on the Master page, whose row 0 holds the column heads.
    const int row = firstRow + b.row;
    grid->addWidget(MakeLabel(page, Q(b.label), caption), row, 0);
    grid->addWidget(MakeSpin(page, b), row, 1);
    // Only the gain table's rows get buttons; param and cfg rows end after the spin control.
    if (image != ImageId::Gain) continue;
    for (const RowButton& button : RowButtons()) {
      // Buttons are matched to the row by control name, so one row can carry several buttons, such
      // as MASTER, MIC and HDS on the Master page.
      if (button.rowControl != b.control) continue;
      int column = 2;
      QString picture = "MASTER";
      switch (button.kind) {
        case RowButtonKind::Master: break;
        case RowButtonKind::Mic: column = 3; picture = "MIC"; break;
        case RowButtonKind::Hds: column = 4; picture = "HDS"; break;
        case RowButtonKind::Info: column = 3; picture = "INFO"; break;
      }
      QToolButton* tool = MakeButton(page, Q(button.name), QString(), picture);
      // The lambda keeps a reference to the RowButtons entry, so that entry must stay in place for
      // as long as the button exists.
      connect(tool, &QToolButton::clicked, this, [this, &button] { RunRowButton(button); });
      grid->addWidget(tool, row, column, Qt::AlignCenter);
    }
  }
}

void MainWindow::BuildGainPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* tools = new QHBoxLayout;
  tools->addWidget(MakeButton(page, "SpeedButton1", "get", "OPEN"));
  tools->addWidget(MakeButton(page, "SpeedButton2", "kept", "SAVE"));
  tools->addWidget(MakeButton(page, "SpeedButton8", "sth"));
  tools->addStretch(1);
  layout->addLayout(tools);
  auto* sub = Register(new QTabWidget(page), "PageControl2");
  layout->addWidget(sub, 1);
  for (const SubPage& s : kGainPages) {
    QWidget* inner = MakePage(sub, s.sheet, s.caption);
    auto* grid = new QGridLayout(inner);
    grid->setContentsMargins(14, 12, 14, 12);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(4);
    int firstRow = 0;
    // Only the Master page gets a head row: the column heads over MIC and HDS, and its INFO button
    // in column 5.
    if (std::string_view(s.page) == "Master") {
      // Column heads of the MIC and HDS buttons, and the page's INFO button.
      grid->addWidget(MakeLabel(inner, "Label48", "1"), 0, 3, Qt::AlignCenter);
      grid->addWidget(MakeLabel(inner, "Label72", "2"), 0, 4, Qt::AlignCenter);
      for (const RowButton& button : RowButtons()) {
        // Only INFO buttons of the Master page are placed here, in the head row rather than on a
        // binding row.
        if (button.page != "Master" || button.kind != RowButtonKind::Info) continue;
        QToolButton* tool = MakeButton(inner, Q(button.name), QString(), "INFO");
        connect(tool, &QToolButton::clicked, this, [this, &button] { RunRowButton(button); });
        grid->addWidget(tool, 0, 5, Qt::AlignCenter);
      }
      firstRow = 1;
    }
    AddBindingRows(inner, grid, ImageId::Gain, s.page, {}, firstRow);
    // Column 6, after the button columns, takes the spare width so the label, spin and button
    // columns stay compact; the stretch on the row after the last keeps the rows at the top.
    grid->setColumnStretch(6, 1);
    grid->setRowStretch(grid->rowCount(), 1);
  }
}

void MainWindow::BuildParamPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* tools = new QHBoxLayout;
  tools->addWidget(MakeButton(page, "SpeedButton5", "get", "OPEN"));
  tools->addWidget(MakeButton(page, "SpeedButton6", "kept", "SAVE"));
  tools->addWidget(MakeButton(page, "SpeedButton51", "fix"));
  tools->addWidget(MakeButton(page, "SpeedButton34", "sth"));
  tools->addStretch(1);
  layout->addLayout(tools);
  auto* box = new QFrame(page);
  box->setFrameShape(QFrame::StyledPanel);
  auto* grid = new QGridLayout(box);
  grid->setContentsMargins(14, 12, 14, 12);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(4);
  // The param bindings are matched on the page name "Param_table"; this page has no inner pages.
  AddBindingRows(box, grid, ImageId::Param, "Param_table", {}, 0);
  auto* row = new QHBoxLayout;
  // The stretch beside the framed box keeps the box at its natural width on the left.
  row->addWidget(box);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addStretch(1);
}

void MainWindow::BuildCfgPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* tools = new QHBoxLayout;
  tools->addWidget(MakeButton(page, "SpeedButton60", "get", "OPEN"));
  tools->addWidget(MakeButton(page, "SpeedButton62", "kept", "SAVE"));
  tools->addWidget(MakeButton(page, "SpeedButton35", "sth"));
  tools->addStretch(1);
  layout->addLayout(tools);
  auto* sub = Register(new QTabWidget(page), "PageControl3");
  layout->addWidget(sub, 1);
  for (const PhoneTypeInfo& type : PhoneTypes()) {
    // Types without a cfg sub-page get no tab; MakePage registers the sub-page name, so two types
    // with the same name would stop the program in Register.
    if (type.cfgSubPage.empty()) continue;
    QWidget* subPage = MakePage(sub, Q(type.cfgSubPage), Q(type.cfgSubPageCaption));
    auto* subLayout = new QVBoxLayout(subPage);
    subLayout->setContentsMargins(6, 6, 6, 6);
    for (const InnerPages& inner : kCfgInner) {
      if (type.cfgSubPageCaption != inner.subPageCaption) continue;
      auto* innerTabs = Register(new QTabWidget(subPage), inner.control);
      subLayout->addWidget(innerTabs);
      for (const char* sheet : inner.sheets) {
        QWidget* innerPage = MakePage(innerTabs, sheet, QString(sheet).mid(8));
        auto* grid = new QGridLayout(innerPage);
        grid->setContentsMargins(14, 12, 14, 12);
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(4);
        // Cfg bindings are matched by the type's sub-page caption as page and by the sheet name as
        // inner page.
        AddBindingRows(innerPage, grid, ImageId::Cfg, type.cfgSubPageCaption, sheet, 0);
        // Cfg rows carry no buttons, so column 2 takes the spare width.
        grid->setColumnStretch(2, 1);
        grid->setRowStretch(grid->rowCount(), 1);
      }
    }
  }
}

QGroupBox* MainWindow::MakePresetBox(
    QWidget* parent, const QString& caption, const QString& name, const QString& listName,
    const QString& memoName, std::initializer_list<std::pair<const char*, const char*>> buttons) {
  auto* box = Register(new QGroupBox(caption, parent), name);
  auto* layout = new QVBoxLayout(box);
  // The list gets stretch 1 and takes the box's spare height; the memo below keeps a fixed 86
  // pixels.
  layout->addWidget(Register(new QListWidget(box), listName), 1);
  auto* memo = Register(Memo(box), memoName);
  memo->setFixedHeight(86);
  layout->addWidget(memo);
  auto* row = new QHBoxLayout;
  for (const auto& [button, text] : buttons) row->addWidget(MakeButton(box, button, text));
  row->addStretch(1);
  layout->addLayout(row);
  return box;
}

void MainWindow::BuildGainPresetPage(QWidget* page) {
  auto* layout = new QHBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(8);
  // Both boxes get stretch 1 and so share the page's width equally.
  layout->addWidget(MakePresetBox(page, "*.MGP", "GroupBox2", "ListBox2", "Memo3",
                                  {{"SpeedButton56", "1"}, {"SpeedButton44", "2"},
                                   {"SpeedButton50", "3"}}),
                    1);
  layout->addWidget(
      MakePresetBox(page, "Base", "GroupBox3", "ListBox1", "Memo2", {{"SpeedButton9", "go"}}), 1);
}

void MainWindow::BuildAudioPresetPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->addWidget(MakePresetBox(page, "*.MAC", "GroupBox5", "ListBox3", "Memo5",
                                  {{"SpeedButton64", "crt"}, {"SpeedButton65", "rest"},
                                   {"SpeedButton66", "del"}}),
                    1);
}

void MainWindow::BuildReportPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(8, 8, 8, 8);
  auto* tools = new QHBoxLayout;
  tools->addWidget(MakeButton(page, "SpeedButton53", "GI"));
  tools->addStretch(1);
  layout->addLayout(tools);
  auto* memo = Register(Memo(page), "GI");
  // Courier New where the machine has it, else the desktop's own monospaced font: the values
  // line up in their column only when every character is as wide as another.
  QFont font("Courier New");
  // The family list falls back to the system's fixed-pitch font when Courier New is not installed.
  font.setFamilies({"Courier New", QFontDatabase::systemFont(QFontDatabase::FixedFont).family()});
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPixelSize(19);
  memo->setFont(font);
  layout->addWidget(memo, 1);
}

void MainWindow::BuildSettingsPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(10);

  auto* language = Register(new QGroupBox("Language", page), "GroupBox1");
  auto* languageLayout = new QHBoxLayout(language);
  auto* languages = Register(new QComboBox(language), "LangList");
  languages->setMinimumWidth(200);
  languageLayout->addWidget(languages);
  languageLayout->addStretch(1);
  layout->addWidget(language);

  auto* backups = Register(new QGroupBox("Backups / Files", page), "GroupBox4");
  auto* backupsLayout = new QVBoxLayout(backups);
  auto* byDefault = Register(new QRadioButton("Default", backups), "RadioButton1");
  // Default starts checked; the two buttons share the group box and so are mutually exclusive.
  byDefault->setChecked(true);
  backupsLayout->addWidget(byDefault);
  auto* other = Register(new QRadioButton("Other", backups), "RadioButton2");
  backupsLayout->addWidget(other);
  auto* folderRow = new QHBoxLayout;
  folderRow->setContentsMargins(22, 0, 0, 0);
  // The starting folder is the home folder's Backups subfolder, written with a final "/".
  auto* folder = Register(new QLineEdit(QDir::homePath() + "/Backups/", backups), "Edit1");
  folderRow->addWidget(folder, 1);
  auto* pick = MakeButton(backups, "SpeedButton52", "...");
  pick->setMinimumWidth(32);
  folderRow->addWidget(pick);
  backupsLayout->addLayout(folderRow);
  layout->addWidget(backups);

  auto* applyRow = new QHBoxLayout;
  applyRow->addStretch(1);
  auto* apply = MakeButton(page, "SpeedButton54", "Apply settings / Применить");
  apply->setMinimumWidth(200);
  applyRow->addWidget(apply);
  layout->addLayout(applyRow);
  layout->addStretch(1);
}

void MainWindow::BuildAboutPage(QWidget* page) {
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(24, 20, 24, 20);
  layout->setSpacing(8);
  // The title label uses its own font at 30 pixels and bold; the other labels keep the default
  // font.
  auto* title = MakeLabel(page, "Label1", kApplicationTitle);
  QFont big = title->font();
  big.setPixelSize(30);
  big.setBold(true);
  title->setFont(big);
  layout->addWidget(title);
  auto* about = MakeLabel(page, "Label11",
                          "Sound tuner for Motorola P2K phones: gain, param and audio "
                          "configuration tables, presets and phone report.");
  about->setWordWrap(true);
  layout->addWidget(about);
  layout->addSpacing(12);
  // The three rows are built from constants, each behind a fixed prefix.
  layout->addWidget(MakeLabel(page, "Label2", "Author : " + Q(kAuthorName)));
  layout->addWidget(MakeLabel(page, "Label3", "Version : " + Q(kProgramVersion)));
  layout->addWidget(MakeLabel(page, "Label4", "Date : " + Q(kProgramDate)));
  // No "Web" row: the program has no web site to point at.
  layout->addStretch(1);
}

QWidget* MainWindow::BuildProgressPanel() {
  auto* panel = Register(Panel(this), "Panel4");
  auto* layout = new QHBoxLayout(panel);
  layout->setContentsMargins(8, 4, 8, 4);
  auto* bar = Register(new QProgressBar(panel), "pb");
  bar->setRange(0, 3643);
  bar->setValue(0);
  layout->addWidget(bar);
  // The whole panel starts hidden, so the progress bar takes no room until something shows it.
  panel->hide();
  return panel;
}

QWidget* MainWindow::BuildStatusBar() {
  auto* bar = Register(Panel(this), "Panel1");
  auto* rows = new QVBoxLayout(bar);
  rows->setContentsMargins(6, 3, 8, 3);
  rows->setSpacing(3);
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  rows->addLayout(layout);
  layout->addWidget(MakeButton(bar, "SpeedButton3", "cnt", "CNT"));
  layout->addWidget(MakeButton(bar, "SpeedButton7", "rst", "RST"));
  layout->addSpacing(10);
  // The status label starts empty and is drawn in bold at 15 pixels.
  auto* status = MakeLabel(bar, "XStatus", QString());
  QFont font("Calibri");
  font.setPixelSize(15);
  font.setBold(true);
  status->setFont(font);
  layout->addWidget(status);
  layout->addSpacing(10);
  // What the last action did, or why a button could not act. It never widens the window: a
  // long text wraps, and the bar grows to show it whole.
  auto* result = MakeLabel(bar, "XResult", QString());
  result->setWordWrap(true);
  result->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Ignored horizontally, so the text's width never asks for a wider window; height-for-width lets
  // the layout grant the lines a wrapped text needs once its width is known.
  QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  result->setSizePolicy(policy);
  result->setMinimumWidth(0);
  layout->addWidget(result, 1);
  // Why there is no usable phone (none on the bus, held, not permitted, silent), on a row of
  // its own under the buttons while there is none; selectable, for the commands that fix it.
  auto* why = MakeLabel(bar, "XWhy", QString());
  why->setWordWrap(true);
  why->setTextInteractionFlags(Qt::TextSelectableByMouse);
  why->setSizePolicy(policy);
  why->setMinimumWidth(0);
  // It starts hidden and, when shown, takes a whole row under the buttons.
  why->hide();
  rows->addWidget(why);
  return bar;
}

}  // namespace orvandel::gui
