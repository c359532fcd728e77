// How fast the panes fill, against a bare directory read of the same number of entries, and how
// responsive the window stays while the phone's file list of 20,000 entries loads.
//
//   pane_bench [--quick]
#include <dirent.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "brasspane/app/features.h"
#include "brasspane/panes/local_pane.h"
#include "brasspane/panes/phone_pane.h"
#include "brasspane/panes/sorting.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"
#include "common/files.h"
#include "p2k/codec.h"
#include "p2k/filelist.h"
#include "p2k/virtual/virtual_bus.h"
#include "p2k/virtual/virtual_phone.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point since) {
  return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The phone's answers for `count` files in one folder, three to an answer.
void FillList(p2k::PhoneFileList& list, size_t count) {
  // Builds answers of up to three entries each: a 4-byte header whose first two bytes hold the
  // entry count big-endian, then one zero-filled record of kDefaultStride bytes per entry.
  // Reset(count) comes first so the answers that follow are appended to an empty list.
  list.Reset(count);
  for (size_t i = 0; i < count; i += 3) {
    // The last answer holds whatever remains: 20000 entries make 6667 answers, and the last one
    // carries 2.
    const size_t k = std::min<size_t>(3, count - i);
    std::vector<uint8_t> answer(4 + k * p2k::kDefaultStride, 0);
    p2k::PutBe16(answer.data(), static_cast<uint16_t>(k));
    for (size_t j = 0; j < k; ++j) {
      uint8_t* e = answer.data() + 4 + j * p2k::kDefaultStride;
      const std::string path = "/a/audio/ring" + std::to_string(i + j) + ".mp3";
      // The path is copied without a terminator, so the zero fill ends it. The path must stay
      // shorter than the bytes set at the record's end.
      std::memcpy(e, path.data(), path.size());
      e[p2k::kDefaultStride - 7] = 4;
      e[p2k::kDefaultStride - 5] = 7;
      // Two fixed bytes near the record's end, and 1000 plus the entry's index big-endian in its
      // last four bytes, make each record differ.
      p2k::PutBe32(e + p2k::kDefaultStride - 4, static_cast<uint32_t>(1000 + i + j));
    }
    list.AppendAnswer(answer);
  }
}

// Counts names that do not start with a dot. This leaves out . and .., so the count matches the
// files MakeFiles wrote.
size_t BareRead(const fs::path& folder) {
  size_t n = 0;
  DIR* d = opendir(folder.c_str());
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
  closedir(d);
  return n;
}

void MakeFiles(const fs::path& folder, size_t count) {
  fs::create_directories(folder);
  for (size_t i = 0; i < count; ++i) std::ofstream(folder / ("ring" + std::to_string(i) + ".mp3")) << "x";
}

// Repainting stays off while rows are added, so the time measured is the items and not one repaint
// per row. The table owns each new QTableWidgetItem, and clearContents deletes the items of the
// previous fill.
void FillTable(QTableWidget& t, const std::vector<brasspane::PaneItem>& items) {
  t.setUpdatesEnabled(false);
  t.clearContents();
  t.setRowCount(static_cast<int>(items.size()));
  for (int r = 0; r < static_cast<int>(items.size()); ++r) {
    const auto& it = items[static_cast<size_t>(r)];
    t.setItem(r, 0, new QTableWidgetItem(QString::fromLatin1(it.name.c_str())));
    t.setItem(r, 1, new QTableWidgetItem(QString::fromLatin1(it.sizeText.c_str())));
    t.setItem(r, 2, new QTableWidgetItem(QString::fromLatin1(it.column2.c_str())));
  }
  t.setUpdatesEnabled(true);
}

}  // namespace

int main(int argc, char** argv) {
  // This is set before QApplication exists, so the window and the table run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  QApplication app(argc, argv);
  const fs::path root = fs::temp_directory_path() / ("pane_bench_" + std::to_string(getpid()));
  fs::remove_all(root);
  const size_t phoneCount = quick ? 2000 : 20000, localCount = quick ? 1000 : 10000;

  // 1. A phone pane from the cached list, against a bare read of a local folder of that size.
  p2k::PhoneFileList list;
  FillList(list, phoneCount);
  MakeFiles(root / "phone_like", phoneCount);
  auto t = Clock::now();
  const size_t bare = BareRead(root / "phone_like");
  const double bareMs = Ms(t);
  t = Clock::now();
  // The prefix is the folder in which FillList put every entry.
  auto items = brasspane::FillPhonePane(list, "/a/audio/");
  brasspane::SortPane(items, 3);
  const double modelMs = Ms(t);
  QTableWidget table(0, 3);
  t = Clock::now();
  FillTable(table, items);
  const double widgetMs = Ms(t);
  std::printf("phone pane, %zu cached entries: rows %.1f ms + table %.1f ms = %.1f ms; bare directory read of %zu files %.1f ms (%.1fx)\n",
              phoneCount, modelMs, widgetMs, modelMs + widgetMs, bare, bareMs,
              (modelMs + widgetMs) / bareMs);

  // 2. A local pane of 10,000 files.
  MakeFiles(root / "local", localCount);
  t = Clock::now();
  const size_t bare2 = BareRead(root / "local");
  const double bare2Ms = Ms(t);
  t = Clock::now();
  auto local = brasspane::FillLocalPane(root / "local");
  brasspane::SortPane(*local, 3);
  const double localMs = Ms(t);
  t = Clock::now();
  FillTable(table, *local);
  const double localWidgetMs = Ms(t);
  std::printf("local pane, %zu files: rows %.1f ms + table %.1f ms = %.1f ms; bare directory read %zu files %.1f ms (%.1fx)\n",
              localCount, localMs, localWidgetMs, localMs + localWidgetMs, bare2, bare2Ms,
              (localMs + localWidgetMs) / bare2Ms);

  // 3. The window while a phone's list of 20,000 entries loads behind the wait window.
  const fs::path phone = root / "phone";
  fs::create_directories(phone / "seems");
  common::WriteFileAtomically(phone / "phone.ini",
                              std::string_view("[phone]\nframing=standard\nvolumes=/a\nfree=1000000\n"));
  for (size_t i = 0; i < phoneCount; ++i) {
    // 1000 files go to a folder, so 20000 entries fill d0 to d19.
    const fs::path f = phone / "volumes/a" / ("d" + std::to_string(i / 1000)) / ("f" + std::to_string(i));
    fs::create_directories(f.parent_path());
    std::ofstream(f) << "x";
  }
  fs::create_directories(root / "home");
  // The window's program folder is a copy of the distribution's brasspane folder, without the two
  // executables.
  for (const auto& e : fs::directory_iterator(fs::path(P2K_DIST_DIR) / "brasspane"))
    if (e.path().filename() != "brasspane" && e.path().filename() != "brasspane-cli")
      fs::copy(e.path(), root / "home" / e.path().filename(), fs::copy_options::recursive);
  brasspane::StartOptions options;
  options.programFolder = root / "home";
  options.device = "virtual:" + phone.string();
  options.interactive = false;
  brasspane::MainWindow window(options);
  brasspane::InstallFeatures(window);
  window.StartUp();
  window.show();
  // Events are pumped for up to 5 s until the virtual phone is attached. The measurements below
  // assume that it is.
  QElapsedTimer wait;
  wait.start();
  while (!window.PhoneAttached() && wait.elapsed() < 5000) QApplication::processEvents();
  // Measure the gaps between turns of the event loop.
  int64_t last = 0, longest = 0, turns = 0;
  QElapsedTimer clock;
  clock.start();
  // Each wake of the event dispatcher records the gap since the previous wake. A zero last means
  // there was no previous wake, so the first wake after a reset only sets last.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, [&] {
    const int64_t now = clock.nsecsElapsed();
    if (last) longest = std::max(longest, now - last);
    last = now;
    ++turns;
  });
  QTimer ticker;
  ticker.start(5);  // keeps the loop turning while nothing else happens
  t = Clock::now();
  // Zeroing last drops the idle gap before the listing from the measurement.
  last = 0;
  // Only event-loop turns that happen while this call runs add to the gaps printed below.
  window.PaneAt(0).SelectSource(0);
  const double listMs = Ms(t);
  std::printf("window: listing %zu phone entries took %.0f ms; longest gap between event-loop turns %.1f ms over %lld turns\n",
              phoneCount, listMs, longest / 1e6, static_cast<long long>(turns));

  // 4. A phone that stops answering, chosen as a source and re-read: the exchanges wait for their
  // time-outs behind the wait window while the window goes on.
  auto* bus = dynamic_cast<p2k::virt::VirtualBus*>(&window.Session().Bus());
  // The device string names a virtual phone, so the session's bus is cast to VirtualBus to reach
  // that phone.
  auto silent = bus->Phones().front();
  p2k::virt::Faults faults = silent->GetFaults();
  // The faults are read first, so only always changes. From here on every request goes unanswered
  // and waits for its time-out.
  faults.always = p2k::virt::FaultKind::NoAnswer;
  silent->SetFaults(faults);
  // A folder of the phone pane deleted while the phone does not answer.
  window.SetQuestionHook([](const QString&, const QString&) { return brasspane::MainWindow::Answer::Yes; });
  {
    // The question hook set above answers Yes, so the delete goes ahead without a dialog waiting
    // for a person.
    const char* what = "asked to delete a folder";
    brasspane::Pane& pane = window.PaneAt(0);
    pane.setFocus();
    window.SetActivePane(pane);
    pane.clearSelection();
    // Selects the second row, or the first when the pane has only one: 5 rows select row 1, and 1
    // row selects row 0.
    pane.selectRow(std::min(1, pane.rowCount() - 1));
    // The counters restart so the figures cover only the delete.
    longest = 0;
    turns = 0;
    last = 0;
    t = Clock::now();
    window.Dispatch(brasspane::kDeleteButton);
    std::printf("window: a phone that never answers %s: %.0f ms of waiting; longest gap between event-loop turns %.1f ms over %lld turns\n",
                what, Ms(t), longest / 1e6, static_cast<long long>(turns));
  }
  // Both actions run against the silent phone with fresh counters. Re-read goes through the
  // window's command, and the other action selects the phone pane's first source again.
  for (const char* what : {"chosen as a source", "re-read"}) {
    longest = 0;
    turns = 0;
    last = 0;
    t = Clock::now();
    if (std::strcmp(what, "re-read") == 0) window.Dispatch(brasspane::kRereadLeft);
    else window.PaneAt(0).SelectSource(0);
    std::printf("window: a phone that never answers %s: %.0f ms of waiting; longest gap between event-loop turns %.1f ms over %lld turns\n",
                what, Ms(t), longest / 1e6, static_cast<long long>(turns));
  }
  window.close();
  fs::remove_all(root);
  return 0;
}
