#include "brasspane/transfers/local_names.h"

#include <openssl/evp.h>
#include <dirent.h>
#include <sys/stat.h>

#include <QString>
#include <algorithm>
#include <cctype>

namespace brasspane {
namespace fs = std::filesystem;

namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";
constexpr std::string_view kReserved = "\"*/:<>?\\|";
constexpr size_t kHashDigits = 16;
constexpr size_t kMaxExtension = 16;

// The length of the UTF-8 sequence that starts at `pos`, or 0 when none valid starts there.
size_t Utf8Length(std::string_view s, size_t pos) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(pos);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
  else return 0;
  if (pos + n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((b(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(pos + i) & 0x3F);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, alone or before a dot, in any case.
bool IsDeviceName(std::string_view name) {
  const std::string base = [&] {
    std::string b(name.substr(0, name.find('.')));
    while (!b.empty() && b.back() == ' ') b.pop_back();
    for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return b;
  }();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

void AppendEscape(std::string& out, unsigned char c) {
  out += '%';
  out += kUpperHex[c >> 4];
  out += kUpperHex[c & 0x0F];
}

// Encodes `name` byte by byte: what `escape` asks for, what no disk keeps, and "%".
template <typename Escape>
std::string Encode(std::string_view name, Escape escape) {
  if (name.empty()) return "%00";
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const size_t n = Utf8Length(name, i);
    if (n > 1 && !escape(c)) {
      out.append(name.substr(i, n));
      i += n;
      continue;
    }
    if (n == 0 || c >= 0x80 || c < 0x20 || c == 0x7F || c == '%' ||
        kReserved.find(static_cast<char>(c)) != std::string_view::npos || escape(c))
      AppendEscape(out, c);
    else
      out += static_cast<char>(c);
    ++i;
  }
  // A trailing dot or blank is dropped by FAT and NTFS; a device name is not a file there.
  if (out.back() == '.' || out.back() == ' ') {
    const auto last = static_cast<unsigned char>(out.back());
    out.pop_back();
    AppendEscape(out, last);
  }
  if (IsDeviceName(out)) {
    const auto first = static_cast<unsigned char>(out[0]);
    out.erase(0, 1);
    std::string head;
    AppendEscape(head, first);
    out = head + out;
  }
  return out;
}

std::string HashDigits(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  for (size_t i = 0; i < kHashDigits / 2; ++i) {
    out += kLowerHex[digest[i] >> 4];
    out += kLowerHex[digest[i] & 0x0F];
  }
  return out;
}

// The length of the token of an encoded name at `pos`: an escape, a UTF-8 sequence or a byte.
size_t TokenLength(std::string_view encoded, size_t pos) {
  if (encoded[pos] == '%' && pos + 2 < encoded.size()) return 3;
  const size_t n = Utf8Length(encoded, pos);
  return n ? n : 1;
}

// `encoded` cut to fit kMaxStoredName: its start, "%~", the hash of `raw`, and its extension.
// "%~" appears in no other encoded name ("%" is always followed by two hexadecimal digits).
std::string Hashed(std::string_view encoded, std::string_view raw) {
  std::string extension;
  const size_t dot = encoded.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && encoded.size() - dot <= kMaxExtension) {
    // Only whole tokens: the dot must start one.
    size_t pos = 0;
    while (pos < dot) pos += TokenLength(encoded, pos);
    if (pos == dot) extension = std::string(encoded.substr(dot));
  }
  const size_t room = kMaxStoredName - 2 - kHashDigits - extension.size();
  std::string head;
  for (size_t pos = 0; pos < encoded.size();) {
    const size_t n = TokenLength(encoded, pos);
    if (head.size() + n > room) break;
    head.append(encoded.substr(pos, n));
    pos += n;
  }
  return head + "%~" + HashDigits(raw) + extension;
}

std::string Fit(std::string encoded, std::string_view raw) {
  return encoded.size() <= kMaxStoredName ? encoded : Hashed(encoded, raw);
}

// The form of a name that differs from every other name also where case does not count:
// upper-case letters and non-ASCII bytes are encoded too.
std::string CaseSafeName(std::string_view name) {
  return Fit(Encode(name, [](unsigned char c) { return (c >= 'A' && c <= 'Z') || c >= 0x80; }),
             name);
}

struct Folder {
  std::map<std::string, Folder> folders;
  std::set<std::string> files;
};

struct Child {
  bool isFile;
  std::string name;
};

// The stored names of one folder's children, unique by FoldKey.
std::map<std::pair<bool, std::string>, std::string> NamesOf(const Folder& folder) {
  std::vector<Child> children;
  for (const auto& [name, sub] : folder.folders) children.push_back({false, name});
  for (const auto& name : folder.files) children.push_back({true, name});
  // Folders first, then by the bytes of the name: the same set gives the same names.
  std::map<std::string, std::vector<const Child*>> byKey;
  std::map<const Child*, std::string> portable;
  for (const Child& c : children) {
    portable[&c] = PortableName(c.name);
    byKey[FoldKey(portable[&c])].push_back(&c);
  }
  std::map<std::pair<bool, std::string>, std::string> out;
  std::set<std::string> taken;
  std::vector<const Child*> later;
  for (auto& [key, group] : byKey) {
    // The first of a group keeps its portable name.
    out[{group[0]->isFile, group[0]->name}] = portable[group[0]];
    taken.insert(key);
    for (size_t i = 1; i < group.size(); ++i) later.push_back(group[i]);
  }
  for (const Child* c : later) {
    std::string name = CaseSafeName(c->name);
    if (taken.count(FoldKey(name))) name = Hashed(name, (c->isFile ? "f:" : "d:") + c->name);
    taken.insert(FoldKey(name));
    out[{c->isFile, c->name}] = name;
  }
  return out;
}

void Assign(const Folder& folder, const std::string& phonePrefix, const std::string& storedPrefix,
            std::map<std::string, std::string>& out) {
  const auto names = NamesOf(folder);
  for (const auto& name : folder.files)
    out[phonePrefix + name] = storedPrefix + names.at({true, name});
  for (const auto& [name, sub] : folder.folders)
    Assign(sub, phonePrefix + name + "/", storedPrefix + names.at({false, name}) + "/", out);
}

}  // namespace

bool IsUtf8(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    const size_t n = Utf8Length(name, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool IsPortableName(std::string_view name) {
  if (name.empty() || name.size() > kMaxStoredName || !IsUtf8(name)) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || kReserved.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  return name.back() != '.' && name.back() != ' ' && !IsDeviceName(name);
}

std::string PortableName(std::string_view name) {
  return Fit(Encode(name, [](unsigned char) { return false; }), name);
}

std::string FoldKey(std::string_view portableName) {
  const QString text = QString::fromUtf8(portableName.data(), static_cast<qsizetype>(portableName.size()));
  const QByteArray key = text.normalized(QString::NormalizationForm_D)
                             .toCaseFolded()
                             .normalized(QString::NormalizationForm_C)
                             .toUtf8();
  return std::string(key.constData(), static_cast<size_t>(key.size()));
}

std::map<std::string, std::string> StoredPaths(const std::vector<std::string>& phonePaths) {
  Folder root;  // its folders are the volumes
  for (const std::string& path : phonePaths) {
    if (path.size() < 4 || path[0] != '/' || path[2] != '/') continue;
    Folder* folder = &root.folders[path.substr(1, 1)];
    size_t pos = 3;
    for (size_t slash; (slash = path.find('/', pos)) != std::string::npos; pos = slash + 1)
      folder = &folder->folders[path.substr(pos, slash - pos)];
    folder->files.insert(path.substr(pos));
  }
  std::map<std::string, std::string> out;
  const auto volumes = NamesOf(root);
  for (const auto& [letter, folder] : root.folders)
    Assign(folder, "/" + letter + "/", "volumes/" + volumes.at({false, letter}) + "/", out);
  return out;
}

std::optional<std::string> MergeGuard::Conflict(const fs::path& target) const {
  const auto it = claimed_.find(target.parent_path());
  if (it == claimed_.end()) return std::nullopt;
  const std::string name = target.filename().string();
  if (it->second.count(name)) return std::nullopt;
  const std::string key = FoldKey(PortableName(name));
  std::vector<std::string> candidates;
  for (const std::string& other : it->second)
    if (FoldKey(PortableName(other)) == key) candidates.push_back(other);
  struct stat st{};
  if (candidates.empty() || ::lstat(target.c_str(), &st) != 0) return std::nullopt;
  // The disk opens something for the name. Where the folder lists the name itself, it is a
  // file of its own (a disk that tells case apart); otherwise the disk found another entry
  // under it: the claimed name it folds to.
  std::set<std::string> listed;
  if (DIR* d = ::opendir(it->first.c_str())) {
    while (const dirent* e = ::readdir(d)) listed.insert(e->d_name);
    ::closedir(d);
  }
  if (listed.count(name)) return std::nullopt;
  for (const std::string& other : candidates)
    if (listed.count(other)) return other;
  return candidates.front();
}

void MergeGuard::Claim(const fs::path& target) {
  claimed_[target.parent_path()].insert(target.filename().string());
}

std::string LocalNameFailure(std::string_view name, const std::string& reason) {
  if (IsPortableName(name)) return reason;
  std::string why;
  if (name.size() > kMaxStoredName) why = "a name this long";
  else if (!IsUtf8(name)) why = "bytes that are not UTF-8";
  else if (name.find_first_of(kReserved) != std::string_view::npos)
    why = "the characters \" * : < > ? \\ |";
  else if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    why = "a name that ends with a dot or a blank";
  else
    why = "this name";
  return reason + " (FAT, exFAT and NTFS disks refuse " + why + ")";
}

}  // namespace brasspane
