/*
 * Reads and writes the backup manifest, a text file of lines: a header line, one-word settings,
 * one line per file, unread file or seem record, and an end line that counts the entries. Fields
 * that may hold spaces or odd bytes pass through EscapeField on writing and UnescapeField on
 * reading, so Words can split every line on spaces. ParseManifest checks each line's shape as it
 * reads, then EntriesProblem checks the entries against each other and against the named volumes
 * and scope. It also gives the SHA-256 hex digests and printable path text that the comparison
 * uses.
 */
#include "brasspane/backup/manifest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "brasspane/seems/seem_lists.h"
#include "common/text.h"

namespace brasspane::backup {
namespace {

// Lower-case digits, used for digests and escapes on writing; the readers below accept either
// case.
constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits on spaces only, collapsing runs and dropping leading and trailing ones, so " a  b " gives
// {"a", "b"}; tabs are not separators.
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
  // The longest 64-bit value has 20 digits. Each step checks for overflow against max first: with
  // max 65535, v at 6553 and a next digit of 6 gives (65535-6)/10 = 6552 < 6553, so "65536" is
  // refused, while a 5 passes and gives 65535.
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
  // The length must match exactly, so "0A1" is refused where four digits are wanted; letters may
  // be in either case.
  if (text.size() != digits) return std::nullopt;
  uint32_t v = 0;
  for (char c : text) {
    const int h = HexValue(c);
    if (h < 0) return std::nullopt;
    v = v * 16 + static_cast<uint32_t>(h);
  }
  return v;
}

// 64 hex digits, in either case, is the length of a SHA-256 digest written as hex.
bool IsSha(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (HexValue(c) < 0) return false;
  return true;
}

// A stored path must stay inside the backup folder.
// A stored path must stay inside the backup folder, below `top`.
bool IsSafeStored(std::string_view stored, std::string_view top) {
  // The path must start with top and be longer than it. Then every slash-separated part, top's own
  // included, must be non-empty, not "." or "..", and free of control bytes, so "volumes/a/../b"
  // fails at ".." and a trailing slash fails on the empty last part.
  if (stored.size() <= top.size() || stored.compare(0, top.size(), top) != 0) return false;
  size_t pos = 0;
  while (pos <= stored.size()) {
    size_t end = stored.find('/', pos);
    if (end == std::string_view::npos) end = stored.size();
    const std::string_view part = stored.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7F) return false;
    pos = end + 1;
  }
  return true;
}

// Each reason a file was not copied, with the word the manifest stores for it and the sentence
// shown to people.
constexpr struct {
  Unread why;
  const char* word;
  const char* text;
} kUnread[] = {
    {Unread::kOneByte, "one-byte",
     "a phone file of one byte cannot be read over the cable (its byte looks like the phone's "
     "error answer)"},
    {Unread::kTooLarge, "too-large", "larger than the largest file a copy takes (256 MiB)"},
};

// Gives "" for a reason the table does not hold.
const char* UnreadWord(Unread why) {
  for (const auto& u : kUnread)
    if (u.why == why) return u.word;
  return "";
}

}  // namespace

// Hashes with OpenSSL's EVP SHA-256 and writes each digest byte as two lower-case hex digits, 64
// characters in all, the form IsSha accepts for manifest digests.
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

// Only control bytes (below 0x20, and 0x7F) become \xHH with upper-case digits; every other byte,
// spaces and backslashes included, passes through unchanged, so this text is for showing and is
// not parsed back.
std::string DisplayText(std::string_view bytes) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kUpper[c >> 4];
      out += kUpper[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UnreadText(Unread why) {
  for (const auto& u : kUnread)
    if (u.why == why) return u.text;
  return "";
}

// A full backup covers every path. A scope ending in '/' matches as a prefix and any other scope
// matches exactly, so "/a/pics/" covers "/a/pics/x.jpg" while "/a/x" does not cover "/a/x2". The
// parser refuses empty scope values, so s.back() always has a character.
bool Manifest::InScope(std::string_view path) const {
  if (!partial) return true;
  for (const std::string& s : scope) {
    if (s.back() == '/' ? path.compare(0, s.size(), s) == 0 : path == s) return true;
  }
  return false;
}

// The set gives the union of the whole seem range (when allSeems), the listed seems and every seem
// that has a backed record, sorted ascending with duplicates dropped.
std::vector<uint16_t> Manifest::SeemsToRead() const {
  std::set<uint16_t> seen;
  if (allSeems)
    for (uint32_t s = kFirstSeem; s <= kLastSeem; ++s) seen.insert(static_cast<uint16_t>(s));
  seen.insert(seems.begin(), seems.end());
  for (const auto& r : records) seen.insert(r.seem);
  return {seen.begin(), seen.end()};
}

// Returns "" for an acceptable path, otherwise the reason. The first two bytes name the volume,
// which must be in the list and be followed by '/'; "/a/dir/f" on volume "/a" then has its parts
// "dir" and "f" checked.
std::string PhonePathProblem(std::string_view path, const std::vector<std::string>& volumes) {
  if (path.size() > kMaxPhonePathBytes)
    return "longer than the " + std::to_string(kMaxPhonePathBytes) + " bytes of a phone path";
  if (path.size() < 4 || path[0] != '/' || path[2] != '/' ||
      std::find(volumes.begin(), volumes.end(), path.substr(0, 2)) == volumes.end())
    return "not on a volume the backup names";
  // Parts start after the volume's slash; a trailing slash leaves an empty last part, which is
  // refused.
  size_t pos = 3;
  while (true) {
    size_t end = path.find('/', pos);
    const bool last = end == std::string_view::npos;
    if (last) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    if (part.empty() || part == "." || part == "..") return "an empty, \".\" or \"..\" part";
    for (unsigned char c : part)
      if (c < 0x20 || c == 0x7F) return "a control byte";
    if (last) return "";
    pos = end + 1;
  }
}

// Space, control bytes, bytes from 0x7F up and the backslash become \x plus two lower-case digits,
// so "My File" is written as "My\x20File" and every field stays one word. An empty field is
// written as \e so it still takes up a word.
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

// Only a whole field of "\e" means empty, and EscapeField never yields that text otherwise since
// it escapes backslashes. Any other backslash must begin \x and two hex digits of either case;
// "a\x4" is refused because its escape is cut short.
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

// A kept file is written as seven words, "file size attributes owner sha256 stored path", and an
// unread one as six, "unread size attributes owner reason path", the counts ParseEntryLine checks;
// attributes take four hex digits and the owner two.
std::string FileLine(const FileEntry& e) {
  const std::string common = std::to_string(e.size) + " " + common::HexDigits(e.attributes, 4) +
                             " " + common::HexDigits(e.owner, 2) + " ";
  if (!e.Kept())
    return "unread " + common + UnreadWord(e.unread) + " " + EscapeField(e.phonePath);
  return "file " + common + e.sha256 + " " + EscapeField(e.stored) + " " +
         EscapeField(e.phonePath);
}

// Six words: record, seem, record number, size, digest and stored path.
std::string RecordLine(const RecordEntry& e) {
  return "record " + common::HexDigits(e.seem, 4) + " " + common::HexDigits(e.record, 4) + " " +
         std::to_string(e.size) + " " + e.sha256 + " " + EscapeField(e.stored);
}

// ParseEntryLine requires a record line's stored path to equal this name exactly.
std::string RecordStoredName(uint16_t seem, uint16_t record) {
  return "seems/" + SeemFileName(seem, record);
}

bool ParseEntryLine(std::string_view line, std::vector<FileEntry>& files,
                    std::vector<RecordEntry>& records) {
  const auto w = Words(line);
  // The word count and first word pick the entry kind; the path is always the last word.
  if ((w.size() == 7 && w[0] == "file") || (w.size() == 6 && w[0] == "unread")) {
    FileEntry e;
    // File sizes may not exceed 32 bits.
    auto size = Decimal(w[1], 0xFFFFFFFFu);
    auto attributes = Hex(w[2], 4);
    auto owner = Hex(w[3], 2);
    auto path = UnescapeField(w.back());
    if (!size || !attributes || !owner || !path) return false;
    if (w[0] == "file") {
      auto stored = UnescapeField(w[5]);
      // The digest must be 64 hex digits and the stored copy must lie under volumes/.
      if (!IsSha(w[4]) || !stored || !IsSafeStored(*stored, "volumes/")) return false;
      e.sha256 = std::string(w[4]);
      e.stored = *stored;
    } else {
      // The line is refused when, after matching the word against the table, the entry still
      // reports Kept.
      for (const auto& u : kUnread)
        if (w[4] == u.word) e.unread = u.why;
      if (e.Kept()) return false;
    }
    e.size = *size;
    e.attributes = static_cast<uint16_t>(*attributes);
    e.owner = static_cast<uint8_t>(*owner);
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
    // The record number must be 1 to 0xFF, the size at most 65535, and the stored path must be the
    // one RecordStoredName gives for this seem and record.
    if (!seem || !record || !size || !IsSha(w[4]) || !stored || *record == 0 || *record > 0xFF ||
        *stored != RecordStoredName(static_cast<uint16_t>(*seem), static_cast<uint16_t>(*record)))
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

// Writes the settings in a fixed order, then all file entries, then all record entries, and ends
// with both counts, which ParseManifest compares against the entries it read. The package and
// partial lines are written only when set.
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
  if (!m.package.empty()) out << "package " << EscapeField(m.package) << "\n";
  if (m.partial) out << "partial\n";
  for (const auto& s : m.scope) out << "scope " << EscapeField(s) << "\n";
  for (const auto& [seem, record] : m.recordScope)
    out << "scope-record " << common::HexDigits(seem, 4) << " " << common::HexDigits(record, 4)
        << "\n";
  for (const auto& f : m.files) out << FileLine(f) << "\n";
  for (const auto& r : m.records) out << RecordLine(r) << "\n";
  out << "end " << m.files.size() << " " << m.records.size() << "\n";
  return out.str();
}

namespace {

// What is wrong with the entries of a parsed manifest ("" when nothing).
std::string EntriesProblem(const Manifest& m) {
  auto named = [](const std::string& path) { return DisplayText(path); };
  // The checks run in this order and the first problem found is the one returned.
  if (!m.partial && (!m.scope.empty() || !m.recordScope.empty()))
    return "a scope is given, but the backup is not partial";
  std::set<std::string> volumes;
  for (const auto& v : m.volumes)
    if (!volumes.insert(v).second) return "the volume " + named(v) + " is named twice";
  for (const auto& s : m.scope) {
    // A directory scope ends in '/', which PhonePathProblem refuses as an empty last part, so a
    // name is added before the check: "/a/pics/" is checked as "/a/pics/x".
    const std::string file = s.back() == '/' ? s + "x" : s;
    if (const std::string why = PhonePathProblem(file, m.volumes); !why.empty())
      return "the scope " + named(s) + " is no phone path: " + why;
  }
  std::set<std::string> paths, stored;
  for (const auto& f : m.files) {
    if (const std::string why = PhonePathProblem(f.phonePath, m.volumes); !why.empty())
      return "the phone path " + named(f.phonePath) + " is refused: " + why;
    if (!m.InScope(f.phonePath)) return named(f.phonePath) + " lies outside the backup's scope";
    if (!paths.insert(f.phonePath).second) return named(f.phonePath) + " is listed twice";
    // Only kept files have stored copies, so unread entries never clash here.
    if (f.Kept() && !stored.insert(f.stored).second)
      return "the stored copy " + named(f.stored) + " is named twice";
  }
  std::set<std::pair<uint16_t, uint16_t>> records;
  for (const auto& r : m.records) {
    if (!records.insert({r.seem, r.record}).second)
      return "the record " + SeemFileName(r.seem, r.record) + " is listed twice";
    // In a partial backup every record must also be named by a scope-record line.
    if (m.partial && std::find(m.recordScope.begin(), m.recordScope.end(),
                               std::make_pair(r.seem, r.record)) == m.recordScope.end())
      return "the record " + SeemFileName(r.seem, r.record) + " lies outside the backup's scope";
  }
  return "";
}

}  // namespace

// The first line must be the header exactly; the other lines may come in any order until the end
// line, after which only blank lines are allowed. A CR before each LF is dropped. On the first
// problem this returns nullopt and writes the reason to *error when a pointer is given.
std::optional<Manifest> ParseManifest(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<Manifest> {
    if (error) *error = why;
    return std::nullopt;
  };
  Manifest m;
  bool ended = false, header = false, volumesSeen = false;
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
    if (w[0] == "file" || w[0] == "unread" || w[0] == "record") {
      if (!ParseEntryLine(line, m.files, m.records)) return fail(where + " is damaged");
    } else if (w[0] == "model" || w[0] == "firmware" || w[0] == "package" || w[0] == "scope") {
      // These settings take exactly one escaped word, and a scope may not be empty.
      auto value = w.size() == 2 ? UnescapeField(w[1]) : std::nullopt;
      if (!value) return fail(where + " is damaged");
      if (w[0] == "model") m.model = *value;
      else if (w[0] == "firmware") m.firmware = *value;
      else if (w[0] == "package") m.package = *value;
      else if (value->empty()) return fail(where + " is damaged");
      else m.scope.push_back(*value);
    } else if (w[0] == "scope-record" && w.size() == 3) {
      auto seem = Hex(w[1], 4), record = Hex(w[2], 4);
      if (!seem || !record || *record == 0 || *record > 0xFF) return fail(where + " is damaged");
      m.recordScope.emplace_back(static_cast<uint16_t>(*seem), static_cast<uint16_t>(*record));
    } else if (w[0] == "partial" && w.size() == 1) {
      m.partial = true;
    } else if (w[0] == "framing" && w.size() == 2) {
      m.framing = std::string(w[1]);
    } else if (w[0] == "date" && w.size() == 2) {
      m.date = std::string(w[1]);
    } else if (w[0] == "volumes" && !volumesSeen) {
      volumesSeen = true;
      for (size_t i = 1; i < w.size(); ++i) {
        auto v = UnescapeField(w[i]);
        if (!v || v->size() != 2 || (*v)[0] != '/' || static_cast<unsigned char>((*v)[1]) <= 0x20 ||
            (*v)[1] == '/' || static_cast<unsigned char>((*v)[1]) == 0x7F)
          return fail(where + " is damaged");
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
      // A malformed count gives nullopt, which never equals a size, so a bad count fails the same
      // way as a count that does not match.
      if (Decimal(w[1], SIZE_MAX) != m.files.size() || Decimal(w[2], SIZE_MAX) != m.records.size())
        return fail("the manifest's entries do not add up to its end line");
      ended = true;
    } else {
      return fail(where + " is damaged");
    }
  }
  // Empty text never reaches the header check in the loop, so it ends here.
  if (!header) return fail("not a Brasspane backup manifest");
  if (!ended) return fail("the manifest is cut short (no end line)");
  // Cross-checks wait until all the text is read, because the volumes and scope lines may come
  // after the entries they govern.
  if (const std::string why = EntriesProblem(m); !why.empty()) return fail(why);
  return m;
}

}  // namespace brasspane::backup
