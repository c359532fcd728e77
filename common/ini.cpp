/*
 * Keeps an INI file as its list of lines, so a write changes only one key's line and Text gives
 * back every other line as it was read. Each lookup scans the lines again: FindSection finds the
 * header, SectionEnd finds the next header, and FindKey finds the first matching key between them.
 * The line ending found in the input, and whether the text ended with one, are kept for output.
 */
#include "common/ini.h"

#include <cstdlib>

#include "common/files.h"
#include "common/text.h"

namespace common {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// "[name]" -> name; not a header -> nullopt
std::optional<std::string_view> HeaderName(std::string_view line) {
  line = Trim(line);
  // A header needs the opening bracket; anything after the first ']' is ignored, so "[a] x" names
  // section a.
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

struct KeyValue {
  std::string_view key, value;
};
std::optional<KeyValue> SplitKey(std::string_view line) {
  std::string_view t = Trim(line);
  // A line starting with '[' is never a key line, even when HeaderName rejects it; comments and
  // lines without '=' are skipped too.
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  const size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  // Only the first '=' splits, so "a=b=c" gives key a and value "b=c".
  return KeyValue{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
}

}  // namespace

bool IniFile::Load(const std::filesystem::path& path) {
  auto bytes = ReadWholeFile(path, kMaxDataFileBytes);
  if (!bytes) {
    // Parsing an empty text clears the lines and restores LF with a final ending, so a later Set
    // and Save produce a fresh file.
    Parse("");
    return false;
  }
  Parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  return true;
}

void IniFile::Parse(std::string_view text) {
  lines_.clear();
  // A single CRLF anywhere makes every line written back end with CRLF.
  eol_ = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  finalEol_ = text.empty() || text.back() == '\n';
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos
                                                                         : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.emplace_back(line);
    // A last line without a line feed is kept; a text ending in a line feed gets no empty last
    // line ("a\n" gives one line).
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
}

size_t IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = HeaderName(lines_[i]);
    // The first matching header wins, so keys under a later header of the same name are never
    // found.
    if (name && EqualsIgnoreCase(*name, Trim(section))) return i;
  }
  return std::string::npos;
}

size_t IniFile::SectionEnd(size_t sec) const {
  size_t i = sec + 1;
  while (i < lines_.size() && !HeaderName(lines_[i])) ++i;
  return i;
}

size_t IniFile::FindKey(size_t sec, std::string_view key) const {
  const size_t end = SectionEnd(sec);
  for (size_t i = sec + 1; i < end; ++i) {
    auto kv = SplitKey(lines_[i]);
    if (kv && EqualsIgnoreCase(kv->key, Trim(key))) return i;
  }
  return std::string::npos;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const size_t sec = FindSection(section);
  if (sec == std::string::npos) return std::nullopt;
  const size_t at = FindKey(sec, key);
  if (at == std::string::npos) return std::nullopt;
  std::string_view value = SplitKey(lines_[at])->value;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  if (value.size() > kMaxValue) value = value.substr(0, kMaxValue);
  return std::string(value);
}

std::string IniFile::GetString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
  auto v = Get(section, key);
  return v ? *v : std::string(fallback);
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) != std::string::npos; }

int IniFile::GetInt(std::string_view section, std::string_view key, int fallback) const {
  auto v = Get(section, key);
  if (!v) return fallback;
  std::string_view s = Trim(*v);
  bool negative = false;
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  long long value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // The value clamps at 2147483647, so "99999999999" reads as that, "-99999999999" as
    // -2147483647, and "12ab" as 12.
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
  }
  return static_cast<int>(negative ? -value : value);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string line = std::string(Trim(key)) + "=" + std::string(value);
  size_t sec = FindSection(section);
  if (sec == std::string::npos) {
    // A blank line separates the new section from a non-blank last line; finalEol_ is set so the
    // new key line ends with the line ending.
    if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + std::string(Trim(section)) + "]");
    lines_.push_back(line);
    finalEol_ = true;
    return;
  }
  size_t at = FindKey(sec, key);
  if (at != std::string::npos) {
    lines_[at] = line;
    return;
  }
  // After the section's last non-empty line.
  size_t end = SectionEnd(sec);
  while (end > sec + 1 && Trim(lines_[end - 1]).empty()) --end;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(end), line);
}

void IniFile::SetInt(std::string_view section, std::string_view key, int value) {
  Set(section, key, std::to_string(value));
}

std::string IniFile::Text() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i];
    if (i + 1 < lines_.size() || finalEol_) out += eol_;
  }
  return out;
}

bool IniFile::Save(const std::filesystem::path& path, std::string* error) const {
  return WriteFileAtomically(path, Text(), error);
}

}  // namespace common
