// The check for a newer release: two small files on the release server.
//   /brasspane/LatestBeta   the newest release's four-character tag, one separator character,
//                           then the address of its download page
//   /brasspane/MessageBeta  the text shown to the person when a newer release exists
//
// The release server is a setting of the build (empty by default) that the environment variable
// BRASSPANE_UPDATE_SERVER overrides; with no server there is no check at all. The check runs
// after the window is shown, never waits on the network on the window's thread, and keeps at
// most kUpdateFileLimit bytes of each answer.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brasspane {

inline constexpr const char* kVersionTag = "V49E";  // from "About Brasspane V4.9.E"
inline constexpr const char* kLatestPath = "/brasspane/LatestBeta";
inline constexpr const char* kMessagePath = "/brasspane/MessageBeta";
inline constexpr size_t kUpdateFileLimit = 255;  // bytes kept of each file

// The release server: BRASSPANE_UPDATE_SERVER when it is set (set and empty turns the check
// off), else the build's setting. Empty: no check.
std::string UpdateServer();
// The build's own settings (CMake cache variables of the same names); empty when not given.
std::string BuildUpdateServer();

// What an answer brought: the bytes (at most the limit), or why there are none.
struct FetchResult {
  std::optional<std::string> body;
  std::string error;  // the reason when there is no body
};

struct UpdateCheckHooks {
  // Fetches an address and calls `done` once with the result, now or later (the check goes on
  // from there). At most kUpdateFileLimit bytes of the body count.
  std::function<void(const std::string& url, std::function<void(FetchResult)> done)> fetch;
  std::function<void(const std::string& line)> log;
  // Shows the release message (Yes/No); true for Yes.
  std::function<bool(const std::string& message)> ask;
  // Opens the download page.
  std::function<void(const std::string& address)> open;
};

enum class UpdateResult { NoServer, Unreachable, UpToDate, Declined, Opened, BadAddress };

// Runs the check and calls `finished` with its result. With an empty server nothing is fetched
// or logged. Otherwise it logs "Open Internet connection. ", then either one line that the
// release server gave no answer (and why; the person's network is not blamed for a server that
// is down), or "Check if update available. " followed, when the first four bytes equal the tag,
// by "Sorry, no update available yet. "; otherwise the message is fetched and shown, and on Yes
// the address (from the sixth character of LatestBeta) is logged as printable text on one line
// and opened. Only http and https addresses are opened.
void RunUpdateCheck(const std::string& server, const UpdateCheckHooks& hooks,
                    std::function<void(UpdateResult)> finished = {});

// The log line for a server that gave no answer.
std::string UnansweredText(const std::string& server, const std::string& reason);

// Text of a fetched file fit for a message box: control characters other than line ends become
// blanks, bytes above 127 are taken as Latin-1.
std::string PrintableText(const std::string& bytes);

}  // namespace brasspane
