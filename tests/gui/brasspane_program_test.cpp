// The shipped program as a person starts it, from the built program folder: a picture of the
// window with its contents as text, and a package given on the command line.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <set>

#include "common/files.h"
#include "tests/gui/brasspane_fixture.h"
#include "tests/gui/http_server.h"
#include "tests/support/phone_rig.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Pattern;

class BrasspaneProgramTest : public ::testing::Test {
 protected:
  struct Result {
    int code = -1;
    std::string out, err;
  };

  // brasspane --home HOME --device virtual:PHONE ARGS..., waited for while this process serves
  // the update check (which answers that it knows of no release).
  Result Run(const QStringList& extra) {
    QProcess process;
    process.setProgram(QString::fromStdString((fs::path(P2K_DIST_DIR) / "brasspane/brasspane").string()));
    process.setArguments(QStringList{"--home", QString::fromStdString(home_.string()), "--device",
                                     QString::fromStdString("virtual:" + phone_.string())} +
                         extra);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BRASSPANE_UPDATE_SERVER", QString::fromStdString(updates_.Base()));
    process.setProcessEnvironment(env);
    process.start();
    Result r;
    if (!process.waitForStarted(10000)) return r;
    const bool ended =
        testsupport::WaitUntil([&] { return process.state() == QProcess::NotRunning; }, 60000);
    if (!ended) {
      process.kill();
      process.waitForFinished(5000);
      return r;
    }
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput().toStdString();
    r.err = process.readAllStandardError().toStdString();
    return r;
  }

  // The number of different colours of a picture: a blank or failed rendering has one or two.
  static int Colours(const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
      for (int x = 0; x < image.width(); x += 3) seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
  }

  testsupport::TempDir dir_{"brasspane_program"};
  fs::path home_ = testsupport::SeedBrasspaneHome(dir_ / "home");
  fs::path phone_ = testsupport::CopyExamplePhone("v3i", dir_.path());
  testsupport::HttpServer updates_;
};

TEST_F(BrasspaneProgramTest, ScreenshotAndDescribeShowThePhone) {
  const fs::path png = dir_ / "window.png";
  const Result r = Run({"--screenshot", QString::fromStdString(png.string()), "--screenshot-panes",
                        "0,4", "--describe"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The left pane shows volume /a of the phone, the right one its seems, the status bar its
  // model.
  for (const char* shown : {"left pane: /a  Phone memory", "gain_table.bin | 1000 | 07    0004",
                            "param_table.bin | 3644 | 07    0004", "right pane: Seems of the phone",
                            "0032 | < SEEM >", "V3i"})
    EXPECT_NE(r.out.find(shown), std::string::npos) << shown << " not in:\n" << r.out;
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_GE(image.width(), 600);
  EXPECT_GE(image.height(), 400);
  EXPECT_GT(Colours(image), 20);
}

TEST_F(BrasspaneProgramTest, PackageArgumentShowsThePackageAndRunsNothingUnasked) {
  fs::create_directories(dir_ / "skin");
  ASSERT_TRUE(common::WriteFileAtomically(dir_ / "skin/wall.bin", Pattern(900, 1)));
  ASSERT_TRUE(common::WriteFileAtomically(
      dir_ / "skin/p.brpk",
      std::string_view("md /a/skin\r\ncp wall.bin\r\nto /a/skin/wall.bin\r\n")));
  const fs::path png = dir_ / "package.png";
  const Result r = Run({"--screenshot", QString::fromStdString(png.string()), "--describe",
                        QString::fromStdString((dir_ / "skin/p.brpk").string())});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "Brasspane :  execute brpk batch file\n  " + (dir_ / "skin/p.brpk").string() +
                       "\n  ----------------------\n  md /a/skin\n  cp wall.bin\n"
                       "  to /a/skin/wall.bin\n");
  const QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(Colours(image), 5);
  // Nobody pressed Execute: the phone is as it was.
  EXPECT_FALSE(fs::exists(phone_ / "volumes/a/skin"));

  // A skin pack is explained, not run, and the program ends.
  const Result pack = Run({"--screenshot", QString::fromStdString(png.string()),
                           QString::fromStdString((dir_ / "skin/theme.s4m").string())});
  EXPECT_EQ(pack.code, 0);
  EXPECT_NE(pack.err.find("This is a skin pack for the skin tool"), std::string::npos) << pack.err;
}

}  // namespace
