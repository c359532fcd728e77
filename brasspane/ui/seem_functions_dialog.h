// The seem functions window (1850): one row per bit of the database with its state on the phone;
// search by text, toggle bits in the record copies, write them back or discard them.
#pragma once

#include <QDialog>
#include <array>

#include "brasspane/seems/seem_functions.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableWidget;

namespace brasspane {

class MainWindow;

class SeemFunctionsDialog : public QDialog {
  Q_OBJECT

 public:
  // Control IDs (objectName of each widget).
  enum Id : int {
    kList = 1851,
    kSearchText = 1852,
    kSearchButton = 1853,
    kSeemField = 1855,
    kRecordField = 1857,
    kOffsetField = 1859,
    kBitField = 1861,
    kStatusBox = 1863,
    kWriteButton = 1864,
    kCloseButton = 1865,
    kActualByte = 1867,
    kDiscardButton = 1868,
    kSetButton = 1869,
    kNotice = 1870,  // what the list lacks for this phone, and how to add it
    kMenuWrite = 11001,
    kMenuDiscard = 11002,
    kMenuToggle = 11003,
  };

  // Item data of column 0: the row image (0 no state, 1 clear, 2 set, 3 no bit).
  static constexpr int kImageRole = Qt::UserRole + 1;

  explicit SeemFunctionsDialog(MainWindow& window);
  ~SeemFunctionsDialog() override;

  // (Re)fills the list from the database and, while a phone is attached, reads the record
  // copies. 0, or -1 when the database cannot be opened.
  int FillSeemFunctions();
  void Search();
  void Toggle();
  void Write();
  void Discard();

  SeemFunctions& Model() { return model_; }

 protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ShowRow(int row);
  void SetRowImage(int row);
  void UpdateWriteButton();
  void UpdateNotice(const std::filesystem::path& file);
  bool UsesP2k05() const;

  MainWindow& window_;
  SeemFunctions model_;
  int searchPosition_ = -1;
  QTableWidget* list_ = nullptr;
  QLineEdit* searchText_ = nullptr;
  QPushButton* searchButton_ = nullptr;
  QPushButton* writeButton_ = nullptr;
  QPushButton* discardButton_ = nullptr;
  QPushButton* closeButton_ = nullptr;
  std::array<QLabel*, 4> fields_{};
  QCheckBox* statusBox_ = nullptr;
  QLineEdit* actualByte_ = nullptr;
  QLabel* notice_ = nullptr;
  QMenu* menu_ = nullptr;
};

}  // namespace brasspane
