// Brasspane's window on --device usb, with the phone on the emulated USB bus: the phone's
// folder listed, copies both ways with F5, and the phone's seems, as the person sees them.
#include <QAbstractItemModel>

#include "p2k/virtual/usb_emulation.h"
#include "tests/usb/emulated_usb.h"
#include "tests/gui/file_commands_fixture.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;

using testsupport::Usb;

// Fixture over FileCommandsTest that sets usbPlug_ so that a copied phone folder is opened as a
// virtual phone and plugged into the shared emulated bus.
class UsbWindowTest : public testsupport::FileCommandsTest {
 protected:
  void SetUp() override {
    // The emulated bus is shared by the whole program, so each test first checks that it came up;
    // Error() gives the reason if not.
    ASSERT_TRUE(Usb().Ok()) << Usb().Error();
    usbPlug_ = [this](const fs::path& folder) {
      phone_ = p2k::virt::VirtualPhone::Open(folder, nullptr);
      ASSERT_TRUE(phone_);
      Usb().Plug(phone_);
      // Waits up to 3000 ms for the emulated device to settle, so the window finds the phone on
      // its first look.
      ASSERT_TRUE(Usb().WaitSettled(3000));
    };
  }
  void TearDown() override {
    // Runs the base teardown while the phone is still plugged, and unplugs only afterwards.
    FileCommandsTest::TearDown();
    Usb().Unplug();
  }
  // The first-column texts the pane's table shows.
  std::vector<std::string> Shown(int pane) {
    QAbstractItemModel* model = window_->PaneAt(pane).model();
    std::vector<std::string> out;
    // Reads only column 0, row by row in the model's order.
    for (int r = 0; r < model->rowCount(); ++r)
      out.push_back(model->data(model->index(r, 0)).toString().toStdString());
    return out;
  }
  bool Has(int pane, const std::string& name) {
    const auto shown = Shown(pane);
    return std::find(shown.begin(), shown.end(), name) != shown.end();
  }
  std::shared_ptr<p2k::virt::VirtualPhone> phone_;
};

TEST_F(UsbWindowTest, ListsCopiesBothWaysAndShowsSeems) {
  StartWindow("v3i");
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(window_->Session().Bus().Describe(), "usb");

  ShowPhone(0);
  // The phone's listing arrives after the pane is shown, so the check polls until the file
  // appears.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Has(0, "gain_table.bin"); }));
  EXPECT_TRUE(Has(0, "param_table.bin"));
  EXPECT_TRUE(Has(0, "mobile"));

  const fs::path local = Folder("local");
  ShowLocal(1, local);
  Select(0, {"gain_table.bin"});
  Key(Qt::Key_F5);
  // F5 copies the selection from pane 0 to the local pane; the copy must match the phone's file
  // byte for byte.
  EXPECT_EQ(Text(local / "gain_table.bin"), Text(PhoneFile("/a/gain_table.bin")));
  EXPECT_TRUE(Has(1, "gain_table.bin"));

  Write(local / "hello.txt", "sent through libusb");
  ShowLocal(1, local);
  Select(1, {"hello.txt"});
  Key(Qt::Key_F5);
  EXPECT_EQ(Text(PhoneFile("/a/hello.txt")), "sent through libusb");
  EXPECT_TRUE(Has(0, "hello.txt"));

  ShowSeems(1);
  // The seems listing also arrives later, so the check waits until "0117" is shown.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Has(1, "0117"); }));
  EXPECT_TRUE(Has(1, "0032"));
  // No unexpected message came up at any point in the run.
  EXPECT_TRUE(unexpected_.empty());
}

}  // namespace
}  // namespace brasspane
