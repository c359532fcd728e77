// The desktop side of Brasspane: update check against a real HTTP server on 127.0.0.1, file
// types and the companion in temporary XDG folders, packages from the desktop, the options and
// About windows.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "brasspane/app/cli.h"
#include "brasspane/app/gui_main.h"
#include "brasspane/desktop/http_fetch.h"
#include "brasspane/desktop/update_check.h"
#include "brasspane/desktop/xdg_integration.h"
#include "brasspane/ui/about_window.h"
#include "brasspane/ui/hyperlink.h"
#include "brasspane/ui/options_window.h"
#include "brasspane/ui/seem_functions_dialog.h"
#include "common/screen_fit.h"
#include "common/files.h"
#include "common/ini.h"
#include "p2k/phone.h"
#include "tests/gui/brasspane_fixture.h"
#include "tests/gui/http_server.h"
#include "brasspane/desktop/build_settings.h"

namespace brasspane {
namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// What one update check did: its result, whether it ended, how many fetches it made, its log
// lines, the message it asked about and the address it opened.
struct CheckRun {
  // Stays NoServer unless the done callback sets another result.
  UpdateResult result = UpdateResult::NoServer;
  bool finished = false;
  int fetches = 0;
  std::vector<std::string> log;
  std::string asked, opened;
};

// Runs the check as the window does (asynchronous fetches) and waits for its end.
CheckRun Check(const std::string& server, bool answer, int timeoutMs = 3000) {
  CheckRun run;
  // Owns the fetches and lives until this function returns.
  QObject owner;
  UpdateCheckHooks hooks;
  hooks.fetch = [&](const std::string& url, std::function<void(FetchResult)> done) {
    // Counts fetches, so a check without a server can be shown to make none.
    ++run.fetches;
    FetchLimited(&owner, url, kUpdateFileLimit, std::move(done), timeoutMs);
  };
  hooks.log = [&](const std::string& l) { run.log.push_back(l); };
  hooks.ask = [&](const std::string& m) {
    run.asked = m;
    return answer;
  };
  hooks.open = [&](const std::string& a) { run.opened = a; };
  RunUpdateCheck(server, hooks, [&](UpdateResult r) {
    run.result = r;
    run.finished = true;
  });
  // Allows four time limits plus five seconds, so a check made of several fetches can end on its
  // own.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return run.finished; }, 4 * timeoutMs + 5000));
  return run;
}

TEST(UpdateCheck, AgainstALocalServer) {
  testsupport::HttpServer server;
  // The message shown when a newer version is offered.
  server.Set("/brasspane/MessageBeta", "Brasspane 5.0 is out: faster listings.");
  // The log of a check that finds no newer version.
  const std::vector<std::string> up = {"Open Internet connection. ", "Check if update available. ",
                                       "Sorry, no update available yet. "};
  const std::string page = server.Base() + "/get";

  // The file holds a version and the address of the download page; V49E counts as no newer.
  server.Set("/brasspane/LatestBeta", "V49E " + page);
  CheckRun r = Check(server.Base(), true);
  EXPECT_EQ(r.result, UpdateResult::UpToDate);
  EXPECT_EQ(r.log, up);
  EXPECT_TRUE(r.asked.empty());

  // V50A counts as newer: the message is asked about and, answered Yes, the page is opened and
  // logged.
  server.Set("/brasspane/LatestBeta", "V50A " + page);
  r = Check(server.Base() + "/", true);  // a final slash of the setting does not matter
  EXPECT_EQ(r.result, UpdateResult::Opened);
  EXPECT_EQ(r.asked, "Brasspane 5.0 is out: faster listings.");
  EXPECT_EQ(r.opened, page);
  EXPECT_EQ(r.log.back(), page);
  // Answered No, nothing is opened.
  r = Check(server.Base(), false);
  EXPECT_EQ(r.result, UpdateResult::Declined);
  EXPECT_TRUE(r.opened.empty());

  // A file shorter than five bytes is compared as it is; it names no address.
  server.Set("/brasspane/LatestBeta", "V4");
  r = Check(server.Base(), true);
  EXPECT_EQ(r.result, UpdateResult::BadAddress);
  // Only 255 bytes are read: the address is cut with them.
  server.Set("/brasspane/LatestBeta", "V51B " + page + "/" + std::string(300, 'x'));
  r = Check(server.Base(), true);
  EXPECT_EQ(r.opened.size(), 255u - 5u);
  // Whatever the message holds, the box gets printable text.
  server.Set("/brasspane/MessageBeta", std::string("new\x01\x02 release", 13));
  r = Check(server.Base(), false);
  // Each of the two control bytes becomes a space, next to the space already there.
  EXPECT_EQ(r.asked, "new   release");
  // The requests ask the server itself, never a cache.
  EXPECT_NE(server.headers.back().find("User-Agent: Brasspane"), std::string::npos);
  EXPECT_NE(server.headers.back().find("Cache-Control: no-cache"), std::string::npos);
}

TEST(UpdateCheck, NoServerMeansNoCheckAndNoLogLine) {
  // An empty server: the done callback still runs, with NoServer.
  CheckRun r = Check("", true);
  EXPECT_EQ(r.result, UpdateResult::NoServer);
  EXPECT_EQ(r.fetches, 0);
  EXPECT_TRUE(r.log.empty());
  // The environment overrides the build's setting; set and empty turns the check off.
  setenv("BRASSPANE_UPDATE_SERVER", "", 1);
  // Set but empty gives an empty server, which turns the check off.
  EXPECT_EQ(UpdateServer(), "");
  setenv("BRASSPANE_UPDATE_SERVER", "http://127.0.0.1:1/", 1);
  // A trailing slash is dropped.
  EXPECT_EQ(UpdateServer(), "http://127.0.0.1:1");
  unsetenv("BRASSPANE_UPDATE_SERVER");
  // Unset, the build's own setting applies.
  EXPECT_EQ(UpdateServer(), BuildUpdateServer());
}

TEST(UpdateCheck, AServerThatFailsCostsOneLineThatBlamesNoNetwork) {
  testsupport::HttpServer server;
  // Silent: the server takes the request and never answers.
  server.Set("/brasspane/LatestBeta", "", testsupport::HttpServer::Mode::Silent);
  struct Case {
    const char* what;
    std::string address;
  };
  // A port nobody listens on, a server that never answers, and a path the server does not have.
  for (const Case& c : {Case{"nothing listens", testsupport::ClosedLocalAddress()},
                        Case{"never answers", server.Base()},
                        Case{"no such file", server.Base() + "/elsewhere"}}) {
    // A 500 ms limit keeps the silent case short.
    const CheckRun r = Check(c.address, true, 500);
    EXPECT_EQ(r.result, UpdateResult::Unreachable) << c.what;
    ASSERT_EQ(r.log.size(), 2u) << c.what;
    EXPECT_EQ(r.log[0], "Open Internet connection. ");
    // The second line names the server as the cause, not the network.
    EXPECT_EQ(r.log[1].rfind("The release server " + c.address + " gave no answer", 0), 0u)
        << r.log[1];
    EXPECT_EQ(r.log[1].find("Internet connection"), std::string::npos) << r.log[1];
  }
}

TEST(UpdateCheck, SlowAndHugeAnswersAreBounded) {
  testsupport::HttpServer server;
  // An answer later than the time limit fails; one within it counts.
  server.Set("/brasspane/LatestBeta", "V49E", testsupport::HttpServer::Mode::Late, 1500);
  EXPECT_EQ(Check(server.Base(), true, 500).result, UpdateResult::Unreachable);
  EXPECT_EQ(Check(server.Base(), true, 4000).result, UpdateResult::UpToDate);

  // 1.5 GB announced: 255 bytes are kept, and the transfer stops long before the end.
  server.Set("/brasspane/LatestBeta", "V49E", testsupport::HttpServer::Mode::Huge);
  QObject owner;
  // FetchLimited is called directly so that the body itself can be checked.
  std::optional<FetchResult> got;
  FetchLimited(&owner, server.Base() + kLatestPath, kUpdateFileLimit,
               [&](FetchResult r) { got = std::move(r); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return got.has_value(); }, 10000));
  ASSERT_TRUE(got->body.has_value()) << got->error;
  // Cut to exactly kUpdateFileLimit bytes: first V49E, then the filler.
  EXPECT_EQ(got->body->size(), kUpdateFileLimit);
  EXPECT_EQ(got->body->substr(0, 5), "V49Ex");
  // Let the server go on writing for a moment: the client takes nothing more.
  testsupport::WaitUntil([] { return false; }, 300);
  // 64 << 20 is 64 MiB, far less than the announced size.
  EXPECT_LT(server.hugeBytesSent, 64 << 20);
}

// Where screenshots of the windows go (BRASSPANE_DIALOG_SHOTS=DIR to look at them).
QString ShotFile(const fs::path& fallbackDir, const char* name) {
  // The variable counts only when non-empty; otherwise the shot goes into fallbackDir.
  const char* dir = std::getenv("BRASSPANE_DIALOG_SHOTS");
  return QString::fromStdString(((dir && *dir) ? fs::path(dir) : fallbackDir) / name);
}

std::string Text(const fs::path& file) {
  auto bytes = common::ReadWholeFile(file);
  // A missing or unreadable file reads as an empty string.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

ino_t Inode(const fs::path& file) {
  struct stat st {};
  // 0 when stat fails. The tests take an unchanged inode as a sign that a file was not written
  // again.
  return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(DesktopRegistration, FileTypesAndDefaultsInXdgFolders) {
  TempDir dir;
  // Data and config folders, then the system folders searched for other programs' entries.
  XdgFolders xdg{dir / "data", dir / "config", {dir / "system"}};
  fs::create_directories(dir / "config");
  // An existing default for another type, which must survive the merge.
  common::WriteFileAtomically(dir / "config/mimeapps.list",
                              std::string_view("[Default Applications]\ntext/plain=gedit.desktop\n"));
  // A path with a space, which the Exec line must quote.
  ASSERT_TRUE(RegisterFileTypes(xdg, "/opt/brass pane/brasspane"));
  const std::string entry = Text(dir / "data/applications/brasspane.desktop");
  EXPECT_NE(entry.find("Exec=\"/opt/brass pane/brasspane\" %f\n"), std::string::npos);
  EXPECT_NE(entry.find("MimeType=application/x-brasspane-package;application/x-skinner4moto-pack;"),
            std::string::npos);
  const std::string xml = Text(dir / "data/mime/packages/brasspane.xml");
  EXPECT_NE(xml.find("*.brpk"), std::string::npos);
  EXPECT_NE(xml.find("*.s4m"), std::string::npos);
  // The two defaults are added at the end of the existing group.
  EXPECT_EQ(Text(dir / "config/mimeapps.list"),
            "[Default Applications]\ntext/plain=gedit.desktop\n"
            "application/x-brasspane-package=brasspane.desktop\n"
            "application/x-skinner4moto-pack=brasspane.desktop\n");

  // A second start finds everything in place and writes nothing.
  const fs::path files[] = {dir / "data/applications/brasspane.desktop",
                            dir / "data/mime/packages/brasspane.xml", dir / "config/mimeapps.list"};
  std::vector<ino_t> before;
  for (const auto& f : files) before.push_back(Inode(f));
  ASSERT_TRUE(RegisterFileTypes(xdg, "/opt/brass pane/brasspane"));
  // Same inodes: the second run rewrote none of the three files.
  for (size_t i = 0; i < std::size(files); ++i) EXPECT_EQ(Inode(files[i]), before[i]) << files[i];

  // With the skin tool installed, skin packs are left to it.
  fs::create_directories(dir / "system/applications");
  // An entry of the skin tool in a system folder.
  std::ofstream(dir / "system/applications/skinner4moto.desktop") << "[Desktop Entry]\n";
  TempDir other;
  XdgFolders xdg2{other / "data", other / "config", {dir / "system"}};
  ASSERT_TRUE(RegisterFileTypes(xdg2, "/usr/bin/brasspane"));
  EXPECT_EQ(Text(other / "data/mime/packages/brasspane.xml").find("*.s4m"), std::string::npos);
  // Without a space in the path, Exec does not quote it.
  EXPECT_NE(Text(other / "data/applications/brasspane.desktop").find("Exec=/usr/bin/brasspane %f"),
            std::string::npos);
  // An unwritable place never stops the program.
  XdgFolders bad{"/proc/none", "/proc/none", {}};
  // Nothing can be created under /proc, so the call reports failure and returns.
  EXPECT_FALSE(RegisterFileTypes(bad, "/usr/bin/brasspane"));
}

TEST(DesktopRegistration, MimeAppsListIsMergedNeverReplaced) {
  const std::string kOurs =
      "application/x-brasspane-package=brasspane.desktop\n"
      "application/x-skinner4moto-pack=brasspane.desktop\n";
  struct Case {
    const char* what;
    std::string before;
    std::string after;  // empty: the file must stay exactly as it was
  };
  const std::string foreign =
      "# my associations\n[Added Associations]\ntext/plain=kate.desktop;gedit.desktop;\n\n"
      "[Default Applications]\nimage/png=gimp.desktop\n\n[Removed Associations]\nx/y=z.desktop\n";
  // Each case writes the file, runs the registration and compares the result. A refused file is
  // left untouched and gets one log line naming it.
  const Case cases[] = {
      {"foreign groups and comments", foreign,
       "# my associations\n[Added Associations]\ntext/plain=kate.desktop;gedit.desktop;\n\n"
       "[Default Applications]\nimage/png=gimp.desktop\n" + kOurs +
           "\n[Removed Associations]\nx/y=z.desktop\n"},
      {"no group of defaults yet, no final line end", "[Added Associations]\na/b=c.desktop",
       "[Added Associations]\na/b=c.desktop\n\n[Default Applications]\n" + kOurs},
      {"Windows line ends",
       "[Default Applications]\r\napplication/x-brasspane-package=other.desktop\r\n",
       "[Default Applications]\r\napplication/x-brasspane-package=brasspane.desktop\r\n"
       "application/x-skinner4moto-pack=brasspane.desktop\r\n"},
      {"already in place", "[Default Applications]\n" + kOurs, ""},
      {"not a key file", "[Default Applications]\nthis line is no key\n", ""},
      {"binary bytes", std::string("[Default Applications]\n\0\x01\x02=\n", 28), ""},
      {"larger than any real one", "# " + std::string(kMaxMimeAppsBytes, 'x') + "\n", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    XdgFolders xdg{dir / "data", dir / "config", {}};
    fs::create_directories(dir / "config");
    const fs::path file = dir / "config/mimeapps.list";
    ASSERT_TRUE(common::WriteFileAtomically(file, c.before));
    const ino_t inode = Inode(file);
    std::vector<std::string> log;
    RegisterFileTypes(xdg, "/usr/bin/brasspane", {}, [&](const std::string& l) { log.push_back(l); });
    // For the unchanged cases both the content and the inode must stay.
    if (c.after.empty()) {
      EXPECT_EQ(Text(file), c.before) << c.what;
      EXPECT_EQ(Inode(file), inode) << c.what << ": written again";
    } else {
      EXPECT_EQ(Text(file), c.after) << c.what;
    }
    // Every unchanged case except the one already in place counts as refused.
    const bool refused = c.after.empty() && std::string(c.what) != "already in place";
    EXPECT_EQ(log.size(), refused ? 1u : 0u) << c.what;
    if (refused && !log.empty()) EXPECT_NE(log[0].find(file.string()), std::string::npos) << log[0];
  }

  // A folder, a FIFO in its place: left alone at once, and said so.
  for (const char* kind : {"folder", "fifo"}) {
    TempDir dir;
    XdgFolders xdg{dir / "data", dir / "config", {}};
    fs::create_directories(dir / "config");
    const fs::path file = dir / "config/mimeapps.list";
    if (std::string(kind) == "folder") fs::create_directories(file);
    else ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::vector<std::string> log;
    EXPECT_FALSE(RegisterFileTypes(xdg, "/usr/bin/brasspane", {},
                                   [&](const std::string& l) { log.push_back(l); }));
    ASSERT_EQ(log.size(), 1u) << kind;
    // The log line carries the kind of file found.
    EXPECT_NE(log[0].find(std::string(kind) == "folder" ? "Is a directory" : "Is a FIFO"),
              std::string::npos) << log[0];
    EXPECT_EQ(std::string(kind) == "folder", fs::is_directory(file));
  }

  // A link to the person's dotfiles stays a link; its target gets the entries.
  TempDir dir;
  XdgFolders xdg{dir / "data", dir / "config", {}};
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "dotfiles");
  ASSERT_TRUE(common::WriteFileAtomically(dir / "dotfiles/mimeapps.list", std::string_view("[Default Applications]\n")));
  // config/mimeapps.list becomes a link to the file in dotfiles.
  fs::create_symlink(dir / "dotfiles/mimeapps.list", dir / "config/mimeapps.list");
  ASSERT_TRUE(RegisterFileTypes(xdg, "/usr/bin/brasspane"));
  EXPECT_TRUE(fs::is_symlink(dir / "config/mimeapps.list"));
  EXPECT_EQ(Text(dir / "dotfiles/mimeapps.list"), "[Default Applications]\n" + kOurs);
}

TEST(DesktopRegistration, AutostartEntryOnlyWithTheCompanion) {
  TempDir dir;
  XdgFolders xdg{dir / "data", dir / "config", {}};
  // The companion's autostart entry.
  const fs::path entry = dir / "config/autostart/plugsentry.desktop";
  std::vector<fs::path> started;
  auto start = [&](const fs::path& p) { started.push_back(p); };
  // An entry a former start left behind goes once the companion is not there.
  fs::create_directories(entry.parent_path());
  // An entry pointing at a program that does not exist.
  std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Plugsentry\nExec=/gone/Plugsentry\n";
  // The option is on but there is no companion in the folder: nothing starts and the entry is
  // removed.
  ApplyCompanionOption(xdg, dir.path(), true, 0, start);
  EXPECT_TRUE(started.empty());
  EXPECT_FALSE(fs::exists(entry));

  std::ofstream(dir / "Plugsentry") << "#!/bin/sh\n";
  fs::permissions(dir / "Plugsentry", fs::perms::owner_all);
  // With an executable companion in the folder, it is started once and the entry's Exec names it.
  ApplyCompanionOption(xdg, dir.path(), true, 0, start);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], dir / "Plugsentry");
  EXPECT_NE(Text(entry).find("\nExec=" + (dir / "Plugsentry").string() + "\n"), std::string::npos);
  const ino_t inode = Inode(entry);
  // Called again with nothing changed, the entry keeps its inode.
  ApplyCompanionOption(xdg, dir.path(), true, 0, start);
  EXPECT_EQ(Inode(entry), inode);  // nothing changed, nothing written

  // The option off: the running companion is told to quit, and no entry stays.
  const fs::path signal = p2k::SuspendSignal::Path("KillPlgs");
  bool seen = false;
  // Runs on a thread so that this thread can watch, every 2 ms for up to 200 rounds, for the
  // signal file that tells the companion to quit.
  std::thread off([&] { ApplyCompanionOption(xdg, dir.path(), false, 300, {}); });
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = fs::exists(signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  off.join();
  // The signal appeared while the call ran and was gone after it.
  EXPECT_TRUE(seen);
  EXPECT_FALSE(fs::exists(signal));
  EXPECT_FALSE(fs::exists(entry));
}

// Runs a validator; its exit status and everything it said.
std::pair<int, std::string> Validate(const QString& program, const QStringList& args) {
  QProcess p;
  // Output and errors are merged. The result is -1 when the program does not end within 60 s or
  // does not exit normally.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  if (!p.waitForFinished(60000)) return {-1, "did not end: " + program.toStdString()};
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAll().toStdString()};
}

TEST(DesktopRegistration, EveryDesktopEntryAndMetainfoValidates) {
  // The entries written at start-up, with a path that needs quoting and an icon.
  TempDir dir;
  XdgFolders xdg{dir / "data", dir / "config", {}};
  // Registration with a quoted path and an icon, plus the companion entry, gives two written
  // entries; the packaging folder adds two more.
  ASSERT_TRUE(RegisterFileTypes(xdg, "/opt/brass pane/brasspane", "/opt/brass pane/icon.png"));
  std::ofstream(dir / "Plugsentry") << "#!/bin/sh\n";
  fs::permissions(dir / "Plugsentry", fs::perms::owner_all);
  ApplyCompanionOption(xdg, dir.path(), true, 0, {});
  const fs::path packaging = testsupport::SourceDir() / "packaging";
  QStringList entries = {QString::fromStdString((dir / "data/applications/brasspane.desktop").string()),
                         QString::fromStdString((dir / "config/autostart/plugsentry.desktop").string()),
                         QString::fromStdString((packaging / "brasspane.desktop").string()),
                         QString::fromStdString((packaging / "orvandel.desktop").string())};
  for (const QString& e : entries) {
    const auto [code, said] = Validate("desktop-file-validate", {e});
    EXPECT_EQ(code, 0) << e.toStdString() << ": " << said;
    // It also reports errors with status 0: any word from it is a fault.
    EXPECT_EQ(said, "") << e.toStdString();
  }
  for (const char* metainfo : {"brasspane.metainfo.xml", "orvandel.metainfo.xml"}) {
    // Metainfo files are judged by exit status alone, and --no-net keeps the validator off the
    // network.
    const auto [code, said] = Validate(
        "appstreamcli",
        {"validate", "--no-net", QString::fromStdString((packaging / metainfo).string())});
    EXPECT_EQ(code, 0) << metainfo << ": " << said;
  }
}

class DesktopWindowTest : public testsupport::BrasspaneWindowTest {};

// Whether `w` lies wholly inside its window.
bool WhollyInside(QWidget* w) {
  // The widget's rectangle in its window's coordinates; the widget must also be visible.
  const QRect at(w->mapTo(w->window(), QPoint(0, 0)), w->size());
  return w->isVisible() && w->window()->rect().contains(at);
}

// On this test's screen the Options and Seem functions windows show everything at once; in the
// room 1366x768 at 200 % leaves (683x384, less a title bar) they fit, their buttons stay in view
// and the rest scrolls.
TEST_F(DesktopWindowTest, DialogsFitASmallScreen) {
  Start("v3i");
  // Half of 1366x768. The 30 px title bar leaves 354 px of height.
  const QRect small(0, 0, 683, 384);
  const QSize titleBar(0, 30);
  {
    OptionsWindow options(window_->Config(), window_->Catalogue(), {}, window_.get());
    options.show();
    QApplication::processEvents();
    auto* scroll = options.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    // Before fitting, everything shows and nothing scrolls.
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
    common::FitIntoArea(&options, small, titleBar);
    QApplication::processEvents();
    EXPECT_LE(options.height(), 354);
    EXPECT_LE(options.width(), 683);
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // Both buttons lie wholly inside the shrunk window.
    for (const char* button : {"1506", "1507"})
      EXPECT_TRUE(WhollyInside(options.findChild<QPushButton*>(button))) << button;
    // The last option, reached from the keyboard, is scrolled into view.
    QCheckBox* last = options.findChild<QCheckBox*>("1565");
    ASSERT_NE(last, nullptr);
    // Up to 40 Tabs from whatever has the focus.
    for (int i = 0; i < 40 && !last->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(last->hasFocus());
    // The check box's rectangle in viewport coordinates, which must lie inside the viewport.
    const QRect shown(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown));
  }
  {
    SeemFunctionsDialog seems(*window_);
    seems.show();
    QApplication::processEvents();
    auto* side = seems.findChild<QScrollArea*>();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->verticalScrollBar()->maximum(), 0);
    common::FitIntoArea(&seems, small, titleBar);
    QApplication::processEvents();
    EXPECT_LE(seems.height(), 354);
    EXPECT_LE(seems.width(), 683);
    // The list and the side area both stay whole.
    EXPECT_TRUE(WhollyInside(seems.findChild<QTableWidget*>(QString::number(SeemFunctionsDialog::kList))));
    EXPECT_TRUE(WhollyInside(side));
    // A viewport at least as wide as its content needs no sideways scrolling.
    EXPECT_GE(side->viewport()->width(), side->widget()->width());  // the buttons are whole
  }
}

TEST_F(DesktopWindowTest, OptionsWindowEdgeCases) {
  Start("v3i");
  struct Case { int stored; int after; };
  // Each stored limit goes through an untouched window, and pressing 1506 stores what the window
  // made of it: 5 becomes 10, 600 and -1 become -1, and 200 stays.
  for (const Case& c : {Case{5, 10}, Case{600, -1}, Case{-1, -1}, Case{200, 200}}) {
    window_->Config().SetFileListLimit(c.stored);
    OptionsWindow options(window_->Config(), window_->Catalogue(), {}, window_.get());
    QTest::mouseClick(options.findChild<QPushButton*>("1506"), Qt::LeftButton);
    EXPECT_EQ(window_->Config().FileListLimit(), c.after) << c.stored;
  }
  // Unticking the filter stores "/*.*" whatever the edit holds.
  window_->Config().SetUseFilenameFilter(true);
  {
    OptionsWindow options(window_->Config(), window_->Catalogue(), {}, window_.get());
    // The edit holds a pattern while the ticked box 1563 is unticked.
    options.findChild<QLineEdit*>("1654")->setText("/*.mp3");
    QTest::mouseClick(options.findChild<QCheckBox*>("1563"), Qt::LeftButton);
    QTest::mouseClick(options.findChild<QPushButton*>("1506"), Qt::LeftButton);
  }
  EXPECT_FALSE(window_->Config().UseFilenameFilter());
  EXPECT_EQ(window_->Config().FilenameFilter(), "/*.*");
  // A tick stays after Cancel; the COM port text is cut to its field.
  {
    OptionsWindow options(window_->Config(), window_->Catalogue(), {}, window_.get());
    QTest::mouseClick(options.findChild<QCheckBox*>("1564"), Qt::LeftButton);
    QTest::mouseClick(options.findChild<QPushButton*>("1507"), Qt::LeftButton);
  }
  EXPECT_TRUE(window_->Config().UseComPort());
  {
    OptionsWindow options(window_->Config(), window_->Catalogue(), {}, window_.get());
    // A 30-character text in a field that keeps 19.
    options.findChild<QLineEdit*>("1655")->setText("/dev/serial/by-id/usb-Motorola");
    // An empty 1656 gives interface index 0.
    options.findChild<QLineEdit*>("1656")->setText("");
    QTest::mouseClick(options.findChild<QCheckBox*>("1566"), Qt::LeftButton);
    EXPECT_FALSE(options.findChild<QCheckBox*>("1510")->isVisible());
    EXPECT_EQ(options.findChild<QWidget*>("1511")->toolTip().toStdString(), Msg(106));
    options.grab().save(ShotFile(dir_.path(), "options.png"));
    QTest::mouseClick(options.findChild<QPushButton*>("1506"), Qt::LeftButton);
  }
  EXPECT_EQ(window_->Config().ComPort().size(), 19u);
  EXPECT_EQ(window_->Config().IfIndex(), 0);  // no digits give 0
  // Options that cannot act show unticked and say why: "Check new release online." without a
  // release server, "Use Plugsentry." without the program; the stored flags stay as they were.
  ASSERT_TRUE(window_->Config().CheckNewRelease());
  ASSERT_TRUE(window_->Config().UsePlugsentry());
  // Four combinations: no server or a set one, with the companion absent or present.
  for (const char* server : {"", "http://127.0.0.1:1"}) {
    for (bool companion : {false, true}) {
      SCOPED_TRACE(std::string(server) + (companion ? " with Plugsentry" : " without Plugsentry"));
      setenv("BRASSPANE_UPDATE_SERVER", server, 1);
      OptionsWindow::Hooks hooks;
      hooks.companionPresent = companion;
      OptionsWindow options(window_->Config(), window_->Catalogue(), hooks, window_.get());
      auto* check = options.findChild<QCheckBox*>("1561");
      // *server != 0 is true only for the non-empty server string.
      EXPECT_EQ(check->isEnabled(), *server != 0);
      EXPECT_EQ(check->isChecked(), *server != 0);
      auto* why = options.findChild<QLabel*>("1561why");
      // The reason label exists only when there is no server.
      EXPECT_EQ(why != nullptr, *server == 0);
      if (why) EXPECT_TRUE(why->text().contains("no release server"));
      auto* use = options.findChild<QCheckBox*>("1562");
      EXPECT_EQ(use->isChecked(), companion);
      EXPECT_EQ(use->isEnabled(), companion);
      auto* none = options.findChild<QLabel*>("1562why");
      EXPECT_EQ(none != nullptr, !companion);
      if (none) EXPECT_TRUE(none->text().contains("no program Plugsentry"));
      // Only the case where neither option can act is photographed.
      if (!*server && !companion) {
        options.show();
        options.grab().save(ShotFile(dir_.path(), "options-cannot-act.png"));
      }
      // Each window is accepted, yet the stored flags stay as they were.
      QTest::mouseClick(options.findChild<QPushButton*>("1506"), Qt::LeftButton);
    }
  }
  EXPECT_TRUE(window_->Config().CheckNewRelease());
  EXPECT_TRUE(window_->Config().UsePlugsentry());
  // Later tests find the release check off.
  setenv("BRASSPANE_UPDATE_SERVER", "", 1);
}

TEST_F(DesktopWindowTest, AboutShowsOnlyTheLinksTheBuildWasGiven) {
  Start("v3i");
  {
    // None given: no row for a link, and no made-up address anywhere.
    AboutWindow about(window_.get(), ProjectLinks{});
    // No link ids exist, and no label reads as a link heading.
    for (const char* id : {"1211", "1212", "1215"}) EXPECT_FALSE(about.findChild<HyperLink*>(id)) << id;
    for (QLabel* l : about.findChildren<QLabel*>())
      for (const char* label : {"Homepage:", "Forum:", "Author:"})
        EXPECT_NE(l->text().toStdString(), label);
    EXPECT_TRUE(about.findChild<QPushButton*>("1203"));
    about.show();
    about.grab().save(ShotFile(dir_.path(), "about.png"));
  }
  // A home page and a mail address are given, and the middle link is empty.
  AboutWindow about(window_.get(),
                    ProjectLinks{"https://home.invalid/", "", "dev@home.invalid"});
  auto* mail = about.findChild<HyperLink*>("1212");
  ASSERT_TRUE(mail);
  // The mail link carries a subject and a body and is compared decoded.
  EXPECT_EQ(mail->Target().toString(QUrl::FullyDecoded).toStdString(),
            "mailto:dev@home.invalid?subject=About Brasspane V4.9.E&body=I run Brasspane, and I think ...");
  ASSERT_TRUE(about.findChild<HyperLink*>("1211"));
  EXPECT_EQ(about.findChild<HyperLink*>("1211")->Target().toString().toStdString(), "https://home.invalid/");
  // The empty link gets no row.
  EXPECT_FALSE(about.findChild<HyperLink*>("1215"));
  about.show();
  about.grab().save(ShotFile(dir_.path(), "about_links.png"));
}

TEST_F(DesktopWindowTest, AHangingReleaseServerNeitherDelaysNorHoldsTheWindow) {
  testsupport::HttpServer server;
  server.Set("/brasspane/LatestBeta", "", testsupport::HttpServer::Mode::Silent);
  home_ = testsupport::SeedBrasspaneHome(dir_ / "home");
  setenv("XDG_DATA_HOME", (dir_ / "xdg/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "xdg/config").c_str(), 1);
  setenv("BRASSPANE_UPDATE_SERVER", server.Base().c_str(), 1);
  const fs::path phone = testsupport::CopyExamplePhone("v3i", dir_.path());
  StartOptions options;
  options.programFolder = home_;
  options.device = "virtual:" + phone.string();
  options.interactive = false;
  auto w = std::make_unique<MainWindow>(options);
  InstallFeatures(*w);
  // StartUp returns true for a window without a package.
  ASSERT_TRUE(w->StartUp());
  // Start-up asked nothing of the server: the check waits for the window to be shown.
  EXPECT_TRUE(server.requests.empty());
  w->show();
  // Once the window is shown the request comes; the default wait is used.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return !server.requests.empty(); }));
  EXPECT_EQ(server.requests[0], "/brasspane/LatestBeta");
  // While the server says nothing, the window lists a folder and closes as ever.
  bool ticked = false;
  // A timer firing while the request hangs shows the event loop is free.
  QTimer::singleShot(10, [&] { ticked = true; });
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ticked; }, 1000));
  w->close();
  // The window is closed and destroyed while the request is still open.
  w.reset();
  // Reset so later tests make no release check.
  setenv("BRASSPANE_UPDATE_SERVER", "", 1);
}

// Presses a button of the package window once it is shown (checked every 20 ms, for 10 s).
void PressWhenShown(const char* id) {
  // id must outlive the timer, as string literals do. The timer stops on the first click or after
  // 501 tries.
  auto* timer = new QTimer();
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, id, tries] {
    QWidget* modal = QApplication::activeModalWidget();
    QPushButton* button = modal ? modal->findChild<QPushButton*>(id) : nullptr;
    if (button || ++*tries > 500) {
      timer->stop();
      timer->deleteLater();
      if (button) QTest::mouseClick(button, Qt::LeftButton);
    }
  });
  timer->start(20);
}

// Everything below the phone's volumes, as relative path and bytes.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& phone) {
  // Volumes are walked recursively, regular files only; the seems folder is read one level deep,
  // with every entry read as a file.
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& e : fs::recursive_directory_iterator(phone / "volumes"))
    if (e.is_regular_file()) out[fs::relative(e.path(), phone).string()] = *common::ReadWholeFile(e.path());
  for (const auto& e : fs::directory_iterator(phone / "seems"))
    out[fs::relative(e.path(), phone).string()] = *common::ReadWholeFile(e.path());
  return out;
}

TEST_F(DesktopWindowTest, PackageOpenedFromTheDesktopRunsLikeTheCommandLine) {
  // The desktop entry written at start-up opens packages with the program.
  Start("v3i");
  // The entry Start() wrote into the test's XDG data folder.
  const std::string entry = Text(dir_ / "xdg/data/applications/brasspane.desktop");
  const size_t exec = entry.find("Exec=");
  ASSERT_NE(exec, std::string::npos);
  // The Exec value runs from after the five characters of "Exec=" to the end of that line.
  std::string command = entry.substr(exec + 5, entry.find('\n', exec) - exec - 5);
  ASSERT_EQ(command.substr(command.size() - 3), " %f");
  // The first window is closed and its settings and log removed, so what follows shows only what
  // the package run writes.
  window_->close();
  window_.reset();
  fs::remove(home_ / ".config");
  fs::remove(home_ / ".log");

  // Two copies of the example package, one for the window and one for the command line, each with
  // its own phone.
  const fs::path package = dir_ / "copper";
  fs::copy(testsupport::SourceDir() / "examples/packages/copper-skin", package,
           fs::copy_options::recursive);
  fs::create_directories(dir_ / "cli");
  const fs::path cliPhone = testsupport::CopyExamplePhone("v3i", dir_ / "cli");
  const fs::path cliPackage = dir_ / "cli/copper";
  fs::copy(package, cliPackage, fs::copy_options::recursive);

  // The window run: the %f of the desktop entry is the package; Execute is pressed, the final
  // question answered Yes (the phone restarts).
  StartOptions options;
  options.programFolder = home_;
  // phoneDir_ is the phone Start() copied.
  options.device = "virtual:" + phoneDir_.string();
  options.interactive = false;
  options.packageArgument = (package / "copper.brpk").string();
  MainWindow w(options);
  InstallFeatures(w);
  std::vector<QString> questions;
  // Every question, the closing one included, is answered Yes.
  w.SetQuestionHook([&](const QString&, const QString& text) {
    questions.push_back(text);
    return MainWindow::Answer::Yes;
  });
  PressWhenShown("1601");
  EXPECT_FALSE(w.StartUp());  // the program ends after a package
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(questions[0].startsWith("Uploading complete! Brasspane will exit now.\n\r"));
  EXPECT_FALSE(fs::exists(home_ / ".config"));  // no settings saved after a package run
  EXPECT_TRUE(fs::exists(home_ / ".log"));       // but the log of what it did

  // The same package from the command line, on its own copy of the phone.
  std::ostringstream out, err;
  // The same package on the same kind of phone, through the command line; the run must return 0.
  ASSERT_EQ(RunBrasspaneCli({"--home", home_.string(), "--device", "virtual:" + cliPhone.string(),
                             "run", (cliPackage / "copper.brpk").string()},
                            out, err),
            0)
      << err.str();
  // The whole trees must match, and the skin's wallpaper must be there.
  auto a = Tree(phoneDir_), b = Tree(cliPhone);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.count("volumes/a/mobile/skins/Copper/wallpaper.jpg"), 1u);
  // The seem files in the two package folders match too, as do the attribute lists of the two
  // phones.
  EXPECT_EQ(Text(package / "0032_0001.seem"), Text(cliPackage / "0032_0001.seem"));
  EXPECT_EQ(Text(phoneDir_ / "attributes.lst"), Text(cliPhone / "attributes.lst"));
}

TEST_F(DesktopWindowTest, PackageWindowShowsCommandsApartAndCountsFailedSteps) {
  home_ = testsupport::SeedBrasspaneHome(dir_ / "home");
  setenv("XDG_DATA_HOME", (dir_ / "xdg/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "xdg/config").c_str(), 1);
  setenv("BRASSPANE_UPDATE_SERVER", "http://127.0.0.1:9", 1);
  const fs::path phone = testsupport::CopyExamplePhone("v3i", dir_.path());
  fs::create_directories(dir_ / "pkg");
  // md, rm of a file the phone does not have, and a ## line, which the window shows apart as a
  // command.
  common::WriteFileAtomically(dir_ / "pkg/p.brpk",
                              std::string_view("md /a/x\r\nrm /a/none.bin\r\n## touch ran.txt\r\n"));
  StartOptions options;
  options.programFolder = home_;
  options.device = "virtual:" + phone.string();
  options.interactive = false;
  options.packageArgument = (dir_ / "pkg/p.brpk").string();
  MainWindow w(options);
  InstallFeatures(w);
  std::vector<QString> questions;
  w.SetQuestionHook([&](const QString&, const QString& text) {
    questions.push_back(text);
    return MainWindow::Answer::No;
  });
  // What the package window shows, then Execute without allowing the command.
  std::vector<std::string> steps, commands;
  // allowTicked starts true, so a missing box fails the check.
  bool allowShown = false, allowTicked = true;
  auto* timer = new QTimer();
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [&, timer, tries] {
    QWidget* modal = QApplication::activeModalWidget();
    QPushButton* execute = modal ? modal->findChild<QPushButton*>("1601") : nullptr;
    if (!execute && ++*tries < 500) return;
    timer->stop();
    timer->deleteLater();
    if (!execute) return;
    // A picture of the window before Execute is pressed.
    modal->grab().save(QString::fromStdString((dir_ / "package_window.png").string()));
    auto* list = modal->findChild<QListWidget*>("1603");
    for (int i = 0; list && i < list->count(); ++i) steps.push_back(list->item(i)->text().toStdString());
    auto* apart = modal->findChild<QListWidget*>("packageCommands");
    for (int i = 0; apart && i < apart->count(); ++i)
      commands.push_back(apart->item(i)->text().toStdString());
    auto* allow = modal->findChild<QCheckBox*>("allowCommands");
    allowShown = allow && allow->isVisible();
    allowTicked = allow && allow->isChecked();
    QTest::mouseClick(execute, Qt::LeftButton);
  });
  timer->start(20);
  EXPECT_FALSE(w.StartUp());
  // The step list holds the package path, a separator and the two steps; the command appears only
  // in its own list.
  EXPECT_EQ(steps, (std::vector<std::string>{(dir_ / "pkg/p.brpk").string(), "----------------------",
                                             "md /a/x", "rm /a/none.bin"}));
  EXPECT_EQ(commands, std::vector<std::string>{"touch ran.txt"});
  EXPECT_TRUE(allowShown);
  EXPECT_FALSE(allowTicked);
  ASSERT_EQ(questions.size(), 1u);
  // Three steps counting the command, two of them failed, and the closing text says so instead of
  // reporting success.
  EXPECT_TRUE(questions[0].startsWith("2 of 3 steps of the package failed")) << questions[0].toStdString();
  EXPECT_EQ(questions[0].indexOf("Uploading complete"), -1);
  // md still ran, but the command did not, so ran.txt is absent.
  EXPECT_TRUE(fs::exists(phone / "volumes/a/x/brasspane.dir"));
  EXPECT_TRUE(fs::exists(home_ / ".log"));
  EXPECT_FALSE(fs::exists(dir_ / "pkg/ran.txt"));
}

TEST_F(DesktopWindowTest, CancelAndNoPhoneAndSkinPacks) {
  home_ = testsupport::SeedBrasspaneHome(dir_ / "home");
  setenv("XDG_DATA_HOME", (dir_ / "xdg/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir_ / "xdg/config").c_str(), 1);
  setenv("BRASSPANE_UPDATE_SERVER", "", 1);  // no release check
  const fs::path phone = testsupport::CopyExamplePhone("v3i", dir_.path());
  common::WriteFileAtomically(dir_ / "p.brpk", std::string_view("md /a/x\r\n"));
  // The boxes of the package run (title "Brasspane"), not the first-start warning.
  auto run = [&](const std::string& device, const std::string& argument, const char* press) {
    StartOptions options;
    options.programFolder = home_;
    options.device = device;
    options.interactive = false;
    options.packageArgument = argument;
    MainWindow w(options);
    InstallFeatures(w);
    if (press) PressWhenShown(press);
    EXPECT_FALSE(w.StartUp());
    std::vector<std::pair<QString, QString>> boxes;
    for (auto& b : w.TakeMessages())
      if (b.first.toStdString() == w.Msg(89)) boxes.push_back(b);
    return boxes;
  };
  // 1602 closes the package window without running anything.
  auto boxes = run("virtual:" + phone.string(), (dir_ / "p.brpk").string(), "1602");
  EXPECT_TRUE(boxes.empty());  // Cancel: no box at all
  EXPECT_FALSE(fs::exists(phone / "volumes/a/x"));

  fs::create_directories(dir_ / "gone");
  const fs::path absent = testsupport::MakePhone(dir_ / "gone", "standard");
  // The phone is marked absent in its ini, and the run must say no phone is connected.
  std::ofstream(absent / "phone.ini", std::ios::app) << "mode=absent\n";
  boxes = run("virtual:" + absent.string(), (dir_ / "p.brpk").string(), "1601");
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().second.toStdString(),
            "Phone not connected!\n\rYou must plug phone,\n\rBEFORE you start *.brpk file.");

  // The .s4m file is never written, yet the run still ends with a box naming the skin tool.
  boxes = run("virtual:" + phone.string(), (dir_ / "skin.s4m").string(), nullptr);
  ASSERT_FALSE(boxes.empty());
  EXPECT_NE(boxes.back().second.indexOf("skinner4moto"), -1);
}

}  // namespace
}  // namespace brasspane
