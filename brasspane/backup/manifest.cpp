#include "brasspane/backup/manifest.h"

#include <openssl/evp.h>

#include <cctype>
#include <sstream>

#include "common/files.h"
#include "common/text.h"

namespace brasspane::backup {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) break;
    size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// A whole decimal number up to `max`.
std::optional<uint64_t> Decimal(std::string_view text, uint64_t max) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (v > (max - static_cast<uint64_t>(c - '0')) / 10) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// Exactly `digits` hexadecimal digits.
std::optional<uint32_t> Hex(std::string_view text, size_t digits) {
  if (text.size() != digits) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    const int h = HexValue(c);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(h);
  }
  return v;
}

bool IsSha(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (HexValue(c) < 0) return false;
  return true;
}

// A stored path must stay inside the backup folder.
bool IsSafeStored(std::string_view stored) {
  if (stored.empty() || stored.front() == '/') return false;
  size_t pos = 0;
  while (pos <= stored.size()) {
    size_t end = stored.find('/', pos);
    if (end == std::string_view::npos) end = stored.size();
    const std::string_view part = stored.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return false;
    pos = end + 1;
  }
  return true;
}

}  // namespace

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

std::string EscapeField(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c <= 0x20 || c >= 0x7F || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out.empty() ? std::string("\\e") : out;
}

std::optional<std::string> UnescapeField(std::string_view text) {
  if (text == "\\e") return std::string();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (i + 3 >= text.size() || text[i + 1] != 'x') return std::nullopt;
    const int hi = HexValue(text[i + 2]), lo = HexValue(text[i + 3]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 3;
  }
  return out;
}

std::string FileLine(const FileEntry& e) {
  return "file " + std::to_string(e.size) + " " + common::HexDigits(e.attributes, 4) + " " +
         common::HexDigits(e.owner, 2) + " " + e.sha256 + " " + EscapeField(e.stored) + " " +
         EscapeField(e.phonePath);
}

std::string RecordLine(const RecordEntry& e) {
  return "record " + common::HexDigits(e.seem, 4) + " " + common::HexDigits(e.record, 4) + " " +
         std::to_string(e.size) + " " + e.sha256 + " " + EscapeField(e.stored);
}

bool ParseEntryLine(std::string_view line, std::vector<FileEntry>& files,
                    std::vector<RecordEntry>& records) {
  const auto w = Words(line);
  if (w.size() == 7 && w[0] == "file") {
    FileEntry e;
    auto size = Decimal(w[1], 0xFFFFFFFFu);
    auto attributes = Hex(w[2], 4);
    auto owner = Hex(w[3], 2);
    auto stored = UnescapeField(w[5]);
    auto path = UnescapeField(w[6]);
    if (!size || !attributes || !owner || !IsSha(w[4]) || !stored || !path ||
        !IsSafeStored(*stored) || path->size() < 2 || (*path)[0] != '/')
      return false;
    e.size = *size;
    e.attributes = static_cast<uint16_t>(*attributes);
    e.owner = static_cast<uint8_t>(*owner);
    e.sha256 = std::string(w[4]);
    e.stored = *stored;
    e.phonePath = *path;
    files.push_back(std::move(e));
    return true;
  }
  if (w.size() == 6 && w[0] == "record") {
    RecordEntry e;
    auto seem = Hex(w[1], 4);
    auto record = Hex(w[2], 4);
    auto size = Decimal(w[3], 65535);
    auto stored = UnescapeField(w[5]);
    if (!seem || !record || !size || !IsSha(w[4]) || !stored || !IsSafeStored(*stored))
      return false;
    e.seem = static_cast<uint16_t>(*seem);
    e.record = static_cast<uint16_t>(*record);
    e.size = *size;
    e.sha256 = std::string(w[4]);
    e.stored = *stored;
    records.push_back(std::move(e));
    return true;
  }
  return false;
}

std::string ManifestText(const Manifest& m) {
  std::ostringstream out;
  out << kManifestHeader << "\n";
  out << "model " << EscapeField(m.model) << "\n";
  out << "firmware " << EscapeField(m.firmware) << "\n";
  out << "framing " << m.framing << "\n";
  out << "date " << m.date << "\n";
  out << "volumes";
  for (const auto& v : m.volumes) out << " " << EscapeField(v);
  out << "\n";
  if (m.allSeems) {
    out << "seems all\n";
  } else {
    out << "seems list";
    for (uint16_t s : m.seems) out << " " << common::HexDigits(s, 4);
    out << "\n";
  }
  for (const auto& f : m.files) out << FileLine(f) << "\n";
  for (const auto& r : m.records) out << RecordLine(r) << "\n";
  out << "end " << m.files.size() << " " << m.records.size() << "\n";
  return out.str();
}

std::optional<Manifest> ParseManifest(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Manifest> {
    if (error) *error = why;
    return std::nullopt;
  };
  Manifest m;
  bool ended = false, header = false;
  size_t pos = 0, lineNumber = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (ended) {
      if (!line.empty()) return fail("text after the end line");
      continue;
    }
    if (lineNumber == 1) {
      if (line != kManifestHeader) return fail("not a Brasspane backup manifest");
      header = true;
      continue;
    }
    const auto w = Words(line);
    if (w.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber);
    if (w[0] == "file" || w[0] == "record") {
      if (!ParseEntryLine(line, m.files, m.records)) return fail(where + " is damaged");
    } else if (w[0] == "model" || w[0] == "firmware") {
      auto value = w.size() == 2 ? UnescapeField(w[1]) : std::nullopt;
      if (!value) return fail(where + " is damaged");
      (w[0] == "model" ? m.model : m.firmware) = *value;
    } else if (w[0] == "framing" && w.size() == 2) {
      m.framing = std::string(w[1]);
    } else if (w[0] == "date" && w.size() == 2) {
      m.date = std::string(w[1]);
    } else if (w[0] == "volumes") {
      for (size_t i = 1; i < w.size(); ++i) {
        auto v = UnescapeField(w[i]);
        if (!v || v->size() != 2 || (*v)[0] != '/') return fail(where + " is damaged");
        m.volumes.push_back(*v);
      }
    } else if (w[0] == "seems" && w.size() >= 2 && (w[1] == "all" || w[1] == "list")) {
      m.allSeems = w[1] == "all";
      for (size_t i = 2; i < w.size(); ++i) {
        auto s = Hex(w[i], 4);
        if (!s) return fail(where + " is damaged");
        m.seems.push_back(static_cast<uint16_t>(*s));
      }
    } else if (w[0] == "end" && w.size() == 3) {
      if (Decimal(w[1], SIZE_MAX) != m.files.size() || Decimal(w[2], SIZE_MAX) != m.records.size())
        return fail("the manifest's entries do not add up to its end line");
      ended = true;
    } else {
      return fail(where + " is damaged");
    }
  }
  if (!header) return fail("not a Brasspane backup manifest");
  if (!ended) return fail("the manifest is cut short (no end line)");
  return m;
}

std::optional<Manifest> ReadManifest(const std::filesystem::path& dir, std::string* error) {
  std::string e;
  auto bytes = common::ReadWholeFile(dir / kManifestName, size_t{256} << 20, &e);
  if (!bytes) {
    if (error) *error = (dir / kManifestName).string() + ": " + e;
    return std::nullopt;
  }
  auto m = ParseManifest(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                          bytes->size()),
                         &e);
  if (!m && error) *error = (dir / kManifestName).string() + ": " + e;
  return m;
}

std::string LocalComponent(std::string_view name) {
  if (name.empty()) return "%00";
  if (name == ".") return "%2E";
  if (name == "..") return "%2E%2E";
  std::string out;
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7F || c == '/' || c == '%') {
      out += '%';
      out += static_cast<char>(std::toupper(kHex[c >> 4]));
      out += static_cast<char>(std::toupper(kHex[c & 0x0F]));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::optional<std::string> StoredPathOf(std::string_view phonePath, bool alsoFolder) {
  if (phonePath.size() < 4 || phonePath[0] != '/' || phonePath[2] != '/') return std::nullopt;
  std::string out = "volumes/";
  out += LocalComponent(phonePath.substr(1, 1));
  size_t pos = 3;
  while (true) {
    size_t end = phonePath.find('/', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = phonePath.size();
    out += "/" + LocalComponent(phonePath.substr(pos, end - pos));
    if (last) break;
    pos = end + 1;
  }
  if (alsoFolder) out += "%";
  return out;
}

}  // namespace brasspane::backup
