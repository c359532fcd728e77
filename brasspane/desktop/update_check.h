// The check for a newer release: two small files on the update server.
//   /brasspane/LatestBeta   the newest release's four-character tag, one separator character,
//                           then the address of its download page
//   /brasspane/MessageBeta  the text shown to the person when a newer release exists
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace brasspane {

inline constexpr const char* kVersionTag = "V49E";  // from "About Brasspane V4.9.E"
inline constexpr const char* kLatestPath = "/brasspane/LatestBeta";
inline constexpr const char* kMessagePath = "/brasspane/MessageBeta";
inline constexpr const char* kDefaultUpdateServer = "https://brasspane.example.org";
inline constexpr size_t kUpdateFileLimit = 255;  // bytes read of each file

// The update server: the environment variable BRASSPANE_UPDATE_SERVER, else the default.
std::string UpdateServer();

struct UpdateCheckHooks {
  // Fetches an address; nullopt when the server cannot be reached or refuses. At most
  // kUpdateFileLimit bytes are kept of what arrives.
  std::function<std::optional<std::string>(const std::string& url)> fetch;
  std::function<void(const std::string& line)> log;
  // Shows the release message (Yes/No); true for Yes.
  std::function<bool(const std::string& message)> ask;
  // Opens the download page.
  std::function<void(const std::string& address)> open;
};

enum class UpdateResult { Unreachable, UpToDate, Declined, Opened, BadAddress };

// Runs the check with its log lines: "Open Internet connection. ", then either
// "Cannot establish Internet connection. ", or "Check if update available. " followed, when the
// first four bytes equal the tag, by "Sorry, no update available yet. "; otherwise the message is
// fetched and shown, and on Yes the address (from the sixth character of LatestBeta) is logged
// (as printable text on one line) and opened. Only http and https addresses are opened.
UpdateResult RunUpdateCheck(const std::string& server, const UpdateCheckHooks& hooks);

// Text of a fetched file fit for a message box: control characters other than line ends become
// blanks, bytes above 127 are taken as Latin-1.
std::string PrintableText(const std::string& bytes);

}  // namespace brasspane
