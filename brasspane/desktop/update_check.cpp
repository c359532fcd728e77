/*
 * Runs the release check as a chain of callbacks. RunUpdateCheck fetches LatestBeta through
 * hooks.fetch. OnLatest compares its first four bytes with the build's tag and, when they differ,
 * fetches MessageBeta, asks the person and opens the download address. Each branch of this code
 * ends with one call to `finished`. Text from the server passes through PrintableText before it is
 * logged or shown.
 */
#include "brasspane/desktop/update_check.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace brasspane {

namespace {

// For example "host//" becomes "host", and "/" becomes empty, which means no check.
std::string WithoutTrailingSlashes(std::string server) {
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

// The continuation after LatestBeta arrived.
void OnLatest(const std::string& server, const UpdateCheckHooks& hooks, const FetchResult& latest,
              const std::function<void(UpdateResult)>& finished) {
  if (!latest.body) {
    hooks.log(UnansweredText(server, latest.error));
    finished(UpdateResult::Unreachable);
    return;
  }
  hooks.log("Check if update available. ");
  const std::string text = latest.body->substr(0, kUpdateFileLimit);
  // Zero-filled, so a body shorter than four bytes is compared with its missing bytes as zeros,
  // and nothing past the text is read.
  char tag[4] = {0, 0, 0, 0};
  std::memcpy(tag, text.data(), std::min<size_t>(4, text.size()));
  if (std::memcmp(tag, kVersionTag, 4) == 0) {
    hooks.log("Sorry, no update available yet. ");
    finished(UpdateResult::UpToDate);
    return;
  }
  // The continuation copies hooks, text and finished, since it may run after this call has
  // returned.
  hooks.fetch(server + kMessagePath, [hooks, text, finished](FetchResult message) {
    const std::string shown = message.body
                                  ? PrintableText(message.body->substr(0, kUpdateFileLimit))
                                  : std::string("A newer Brasspane is available.");
    if (!hooks.ask(shown)) {
      finished(UpdateResult::Declined);
      return;
    }
    // The first four characters are the tag and the fifth is the separator, so the address starts
    // at index 5. A shorter text gives an empty address, which is rejected below.
    const std::string address = text.size() > 5 ? text.substr(5) : std::string();
    // The log shows text only: a server may send anything.
    std::string logged = PrintableText(address);
    for (char& c : logged)
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    hooks.log(logged);
    std::string trimmed = address;
    while (!trimmed.empty() &&
           (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
      trimmed.pop_back();
    const bool web = trimmed.rfind("http://", 0) == 0 || trimmed.rfind("https://", 0) == 0;
    // The explicit length keeps the NUL in the set; a plain literal would end at it.
    if (!web || trimmed.find_first_of(std::string_view("\0 \t\r\n", 5)) != std::string::npos) {
      finished(UpdateResult::BadAddress);
      return;
    }
    hooks.open(trimmed);
    finished(UpdateResult::Opened);
  });
}

}  // namespace

std::string UpdateServer() {
  // A variable that is set but empty yields an empty server, which turns the check off.
  if (const char* env = std::getenv("BRASSPANE_UPDATE_SERVER")) return WithoutTrailingSlashes(env);
  return WithoutTrailingSlashes(BuildUpdateServer());
}

std::string UnansweredText(const std::string& server, const std::string& reason) {
  std::string line = "The release server " + server + " gave no answer";
  if (!reason.empty()) line += " (" + PrintableText(reason) + ")";
  line += "; the release check is skipped this time. ";
  // The reason may hold line ends; turning them into blanks keeps the message on one log line.
  for (char& c : line)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  return line;
}

std::string PrintableText(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n' || c == '\r' || c == '\t' || c >= 0x20) {
      // For example, byte 0xE9 becomes the two bytes 0xC3 0xA9.
      if (c >= 0x80) {  // Latin-1 to UTF-8
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(c);
      }
    } else {
      out += ' ';
    }
  }
  return out;
}

void RunUpdateCheck(const std::string& serverSetting, const UpdateCheckHooks& hooks,
                    std::function<void(UpdateResult)> finished) {
  // An empty function is replaced so every branch can call finished without testing it.
  if (!finished) finished = [](UpdateResult) {};
  const std::string server = WithoutTrailingSlashes(serverSetting);
  if (server.empty()) {
    finished(UpdateResult::NoServer);
    return;
  }
  hooks.log("Open Internet connection. ");
  hooks.fetch(server + kLatestPath, [server, hooks, finished](FetchResult latest) {
    OnLatest(server, hooks, latest, finished);
  });
}

}  // namespace brasspane
