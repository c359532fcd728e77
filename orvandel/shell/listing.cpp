/*
 * Lists local folders recursively by wildcard mask, deletes folder trees without following links,
 * and turns paths into display names. ListFiles starts ListInto with an empty set of visited
 * folders. ListPlainFiles then drops the folder entries, which are the only entries ending in "/".
 */
#include "orvandel/shell/listing.h"

#include <algorithm>
#include <set>

#include "common/text.h"
#include "orvandel/shell/folders.h"

namespace orvandel {
namespace {

namespace fs = std::filesystem;

void ListInto(const fs::path& folder, std::string_view mask, std::vector<std::string>& list,
              std::set<fs::path>& visited) {
  std::error_code ec;
  // The canonical path resolves links, so a folder reached by two paths, or by a link loop, is
  // searched once; a folder whose canonical path cannot be found adds nothing.
  const fs::path real = fs::canonical(folder, ec);
  if (ec || !visited.insert(real).second) return;

  struct Entry {
    std::string name;
    bool folder;
  };
  std::vector<Entry> entries;
  fs::directory_iterator it(folder, ec), end;
  // An error ends the iteration quietly; the entries read before it are kept.
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The mask applies to folders too, so with "*.MGP" only folders named like "x.MGP" are
    // entered.
    if (!MaskMatches(mask, name)) continue;
    std::error_code typeEc;
    // is_directory follows links; when it fails, typeEc is ignored and the entry is taken as a
    // file.
    entries.push_back({std::move(name), it->is_directory(typeEc)});
  }
  // Sorted before recursing, so each sub-folder's contents follow right after its own entry.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return common::ToLower(a.name) < common::ToLower(b.name);
  });

  // The prefix ends in "/", because ListFiles passes WithFinalSlash and the recursion passes paths
  // built with "/".
  const std::string prefix = folder.string();
  for (const Entry& e : entries) {
    if (e.folder) {
      const std::string path = prefix + e.name + "/";
      list.push_back(path);
      ListInto(path, mask, list, visited);
    } else {
      list.push_back(prefix + e.name);
    }
  }
}

}  // namespace

bool MaskMatches(std::string_view mask, std::string_view name) {
  // Empty and "*.*" return true without calling WildcardMatch.
  if (mask.empty() || mask == "*.*") return true;
  return common::WildcardMatch(mask, name);
}

void ListFiles(const fs::path& folder, std::string_view mask, std::vector<std::string>& list) {
  std::set<fs::path> visited;
  ListInto(WithFinalSlash(folder), mask.empty() ? std::string_view("*.*") : mask, list, visited);
}

std::vector<std::string> ListPlainFiles(const fs::path& folder, std::string_view mask) {
  std::vector<std::string> files;
  ListFiles(folder, mask, files);
  // Folder entries are the only ones added with a trailing "/".
  std::erase_if(files, [](const std::string& f) { return !f.empty() && f.back() == '/'; });
  return files;
}

void DeleteFolderTree(const fs::path& folderPath) {
  // Without a final "/", so that a link is looked at itself and not at its target.
  std::string text = folderPath.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const fs::path folder(text);
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  // A path that cannot be examined, a missing one included, is left alone.
  if (ec) return;
  if (fs::is_directory(status)) {
    std::vector<fs::path> children;
    fs::directory_iterator it(folder, ec), end;
    // All children are collected before any is removed, so removal does not disturb the iteration.
    for (; !ec && it != end; it.increment(ec)) children.push_back(it->path());
    for (const fs::path& child : children) {
      std::error_code childEc;
      // symlink_status does not follow a link, so a link to a folder is removed as a file and its
      // target is kept.
      if (fs::is_directory(fs::symlink_status(child, childEc)))
        DeleteFolderTree(child);
      else
        fs::remove(child, childEc);
    }
  }
  // Fails quietly when a child could not be removed and the folder is not empty.
  fs::remove(folder, ec);
}

std::string DisplayName(std::string_view entry) {
  const size_t slash = entry.rfind('/');
  std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
  // "ENGLISH.INI" gives "ENGLISH"; a name shorter than four characters, e.g. "ab", gives "".
  return std::string(name.substr(0, name.size() >= 4 ? name.size() - 4 : 0));
}

void ToDisplayNames(std::vector<std::string>& entries) {
  for (std::string& e : entries) e = DisplayName(e);
}

}  // namespace orvandel
