// Start-up of Brasspane to its first shown window with the phone listed, with default settings:
// with no release server (the default build), with a release server that never answers (no
// network: the worst case), and with one whose port is closed. The check must not cost start-up
// anything: the figures and their ratio to the start without a check are printed.
//
//   startup_bench [RUNS]       (default 9 runs of each; the median is reported)
#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brasspane/app/features.h"
#include "brasspane/ui/main_window.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path SourceDir() { return fs::path(P2K_SOURCE_DIR); }

// A fresh program folder (the shipped data files) and a fresh copy of the demo phone.
void Seed(const fs::path& dir, fs::path& home, fs::path& phone) {
  fs::remove_all(dir);
  home = dir / "home";
  phone = dir / "phone";
  fs::create_directories(home);
  for (const auto& e : fs::directory_iterator(fs::path(P2K_DIST_DIR) / "brasspane")) {
    const std::string name = e.path().filename().string();
    if (name != "brasspane" && name != "brasspane-cli") fs::copy(e.path(), home / name, fs::copy_options::recursive);
  }
  fs::copy(SourceDir() / "examples/phones/v3i", phone, fs::copy_options::recursive);
}

// One start: construct, start up, show, until the phone is attached and shown; milliseconds.
double OneStart(const fs::path& dir) {
  fs::path home, phone;
  Seed(dir, home, phone);
  brasspane::StartOptions options;
  options.programFolder = home;
  options.device = "virtual:" + phone.string();
  options.interactive = false;
  const auto t0 = Clock::now();
  double ms = -1;
  {
    brasspane::MainWindow window(options);
    brasspane::InstallFeatures(window);
    if (!window.StartUp()) return -1;
    window.show();
    QElapsedTimer limit;
    limit.start();
    while (!window.PhoneAttached() && limit.elapsed() < 20000) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::usleep(200);
    }
    QApplication::processEvents();
    if (window.PhoneAttached())
      ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    window.close();
  }
  QApplication::processEvents();
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  char tmpl[] = "/tmp/startup_bench.XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  setenv("XDG_DATA_HOME", (root / "xdg/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "xdg/config").c_str(), 1);
  QApplication app(argc, argv);

  // A server that takes the connection and never answers, and a closed port.
  QTcpServer silent;
  silent.listen(QHostAddress::LocalHost, 0);
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const std::string closed = "http://127.0.0.1:" + std::to_string(probe.serverPort());
  probe.close();
  struct Mode {
    const char* name;
    std::string server;
  };
  const Mode modes[] = {
      {"no release server (default)", ""},
      {"release server never answers", "http://127.0.0.1:" + std::to_string(silent.serverPort())},
      {"release server port closed", closed},
  };
  std::vector<double> medians;
  // Interleaved, so that a busy moment of the machine falls on every mode alike.
  std::vector<std::vector<double>> times(std::size(modes));
  OneStart(root / "warm");  // caches, fonts
  for (int r = 0; r < runs; ++r)
    for (size_t m = 0; m < std::size(modes); ++m) {
      setenv("BRASSPANE_UPDATE_SERVER", modes[m].server.c_str(), 1);
      times[m].push_back(OneStart(root / ("run" + std::to_string(m))));
    }
  std::printf("Start-up to the first shown window with the phone listed (median of %d):\n", runs);
  for (size_t m = 0; m < std::size(modes); ++m) {
    medians.push_back(Median(times[m]));
    std::printf("  %-32s %8.1f ms   ratio %.2f\n", modes[m].name, medians[m],
                medians[m] / medians[0]);
  }
  fs::remove_all(root);
  const double worst = std::max(medians[1], medians[2]) / medians[0];
  std::printf("worst ratio with a release server: %.2f (goal: within 1.20)\n", worst);
  return worst <= 1.2 ? 0 : 1;
}
