#include "brasspane/desktop/update_check.h"

#include <cstdlib>
#include <cstring>

namespace brasspane {

std::string UpdateServer() {
  const char* env = std::getenv("BRASSPANE_UPDATE_SERVER");
  std::string server = env && *env ? env : kDefaultUpdateServer;
  while (!server.empty() && server.back() == '/') server.pop_back();
  return server;
}

std::string PrintableText(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n' || c == '\r' || c == '\t' || c >= 0x20) {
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

UpdateResult RunUpdateCheck(const std::string& server, const UpdateCheckHooks& hooks) {
  hooks.log("Open Internet connection. ");
  auto latest = hooks.fetch(server + kLatestPath);
  if (!latest) {
    hooks.log("Cannot establish Internet connection. ");
    return UpdateResult::Unreachable;
  }
  hooks.log("Check if update available. ");
  std::string text = latest->substr(0, kUpdateFileLimit);
  char tag[4] = {0, 0, 0, 0};
  std::memcpy(tag, text.data(), std::min<size_t>(4, text.size()));
  if (std::memcmp(tag, kVersionTag, 4) == 0) {
    hooks.log("Sorry, no update available yet. ");
    return UpdateResult::UpToDate;
  }
  auto message = hooks.fetch(server + kMessagePath);
  const std::string shown = message ? PrintableText(message->substr(0, kUpdateFileLimit))
                                    : std::string("A newer Brasspane is available.");
  if (!hooks.ask(shown)) return UpdateResult::Declined;
  const std::string address = text.size() > 5 ? text.substr(5) : std::string();
  // The log shows text only: a server may send anything.
  std::string logged = PrintableText(address);
  for (char& c : logged)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  hooks.log(logged);
  std::string trimmed = address;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' ||
                              trimmed.back() == ' '))
    trimmed.pop_back();
  const bool web = trimmed.rfind("http://", 0) == 0 || trimmed.rfind("https://", 0) == 0;
  if (!web || trimmed.find_first_of(std::string_view("\0 \t\r\n", 5)) != std::string::npos)
    return UpdateResult::BadAddress;
  hooks.open(trimmed);
  return UpdateResult::Opened;
}

}  // namespace brasspane
