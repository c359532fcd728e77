// The field map: which spin control shows which byte of which table image, the per-row buttons
// of the gain table, and the fill and store walks between images and controls.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvandel/tables/phone_types.h"
#include "orvandel/tables/table_image.h"

namespace orvandel {

struct FieldBinding {
  ImageId image;
  std::string_view page;       // Gain: "Master", "D", "D2", "Bluetooth", "mics"; Param:
                               // "Param_table"; Cfg: the sub-page "5156", "6132", "7546", "6592"
  std::string_view innerPage;  // tab sheet of the row's page where it has a name ("TabSheet17")
  int row;                     // position on its page, top to bottom
  std::string_view caption;    // the form's built-in row caption ("main ring gain"; "" for Cfg)
  std::string_view label;      // the label control of the row ("Label23")
  std::string_view control;    // the spin control ("RzSpinner10")
  int offset;                  // byte offset in the image
  int minValue;
  int maxValue;                // 255, or 10 * (row + 1) for the Master rows
};

// The bindings of an image in the order fill walks them (30 for Gain, 5 for Param, 44 for Cfg).
std::span<const FieldBinding> Bindings(ImageId image);
// The order store walks them (the same as fill except for Cfg).
std::vector<const FieldBinding*> StoreOrder(ImageId image);
// The binding of a spin control, or nullptr.
const FieldBinding* FindBinding(std::string_view control);

enum class RowButtonKind { Master, Mic, Hds, Info };

// A per-row button of the gain table. Master, Mic and Hds buttons edit bytes of Gain through the
// direct-entry box (Hds: offset, then secondOffset); Info buttons show a language text.
struct RowButton {
  std::string_view name;        // "SpeedButton4"
  RowButtonKind kind;
  std::string_view page;        // "Master", "D", "D2", "Bluetooth", "mics"
  std::string_view rowControl;  // spin control of the row; "" for the page-wide info button
  int offset = -1;
  int secondOffset = -1;
  std::string_view infoKey;     // language key of an Info button ("S123")
  std::string_view infoSuffix;  // appended to the info text
};
std::span<const RowButton> RowButtons();
const RowButton* FindRowButton(std::string_view name);

// Where the bound values live: the window plugs in its spin controls, tests and the command-line
// tool a map.
class SpinValues {
 public:
  virtual ~SpinValues() = default;
  virtual int Get(std::string_view control) const = 0;
  // Puts a value into a control; the control clamps it to its range.
  virtual void Set(std::string_view control, int value) = 0;
  // Whether the control holds a value of the image (an empty one, never filled from the image
  // it shows, is not stored: the image keeps its own byte).
  virtual bool Holds(std::string_view) const { return true; }
};

// The value a control holds before the first fill (0, and 54 for RzSpinner55).
int InitialSpinValue(std::string_view control);

// A SpinValues of plain numbers holding every control of the field map at its initial value,
// with the controls' ranges.
class SpinValueMap : public SpinValues {
 public:
  SpinValueMap();
  int Get(std::string_view control) const override;
  void Set(std::string_view control, int value) override;

 private:
  std::map<std::string, int, std::less<>> values_;
};

// Fill: every bound byte of the image into its control. Store: every bound control's value into
// its byte (controls that hold no value are passed over). Both walk the bindings in their fixed order and stop with
// Error("Data position/length out of data bounds") at the first binding beyond the image; the
// bindings before it have been transferred.
void FillGainControls(const TableImage& gain, SpinValues& spins);
void FillParamControls(const TableImage& param, SpinValues& spins);
void FillCfgControls(const TableImage& cfg, SpinValues& spins);
void StoreGainControls(const SpinValues& spins, TableImage& gain);
void StoreParamControls(const SpinValues& spins, TableImage& param);
void StoreCfgControls(const SpinValues& spins, TableImage& cfg);

void FillControls(ImageId image, const TableImage& source, SpinValues& spins);
void StoreControls(ImageId image, const SpinValues& spins, TableImage& target);

}  // namespace orvandel
