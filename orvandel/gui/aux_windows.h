// The three modal windows beside the main window: the info box that shows one text, the folder
// picker of the Backups folder, and the hex view of a table image's work file.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QTreeView;

namespace orvandel::gui {

class HexEditor;
class Interaction;

// TForm2: no frame, a fixed label area and an "Ok" button.
class InfoBox : public QDialog {
  Q_OBJECT

 public:
  explicit InfoBox(QWidget* parent = nullptr);
  void SetText(const QString& text);
  QString Text() const;

 private:
  QScrollArea* area_;
  QLabel* label_;
};

// TForm3: a drive list over a folder tree. Ok hands out the current folder with a final "/".
class FolderPicker : public QDialog {
  Q_OBJECT

 public:
  explicit FolderPicker(QWidget* parent = nullptr);
  // The folder shown and chosen (without a final "/", except the root "/").
  QString CurrentDirectory() const { return current_; }
  void SetCurrentDirectory(const QString& folder);
  // The result of Ok: the current folder followed by "/" ("/" for the root).
  QString ChosenFolder() const;

 private:
  void FillDrives();
  void OnDriveChosen(int index);

  QComboBox* drives_;
  QTreeView* tree_;
  QFileSystemModel* model_;
  QString current_;
};

// TForm4: the bytes of a work file; Save writes them back and reports the file's prefix.
class HexView : public QDialog {
  Q_OBJECT

 public:
  HexView(Interaction& interaction, QWidget* parent = nullptr);

  // Loads the work file of a table; the title names the table ("Hex: gain table
  // (/a/gain_table.bin)"). False (with the reason) when it cannot be read.
  bool Load(const QString& file, const QString& table, QString* error);
  QString FileName() const { return file_; }
  // Writes the data to the file it was loaded from, replacing it. On success the window closes
  // as accepted and SavedPrefix() holds the first three letters of the file's name; on failure
  // the error is shown and the window stays open.
  void Save();
  QString SavedPrefix() const { return prefix_; }
  HexEditor* Editor() const { return hex_; }

  // "000A[H]  /  10 [D]" for 10.
  static QString CursorText(int position);
  static constexpr const char* kInitialCursorText = "0000 [H]  /  0000 [D]";

 protected:
  // Escape and Ctrl+W (the desktop's Close keys) close the window without saving.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void UpdateCursorLabel();

  Interaction& interaction_;
  HexEditor* hex_;
  QLabel* label_;
  QString file_;
  QString prefix_;
};

}  // namespace orvandel::gui
