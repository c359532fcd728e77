// Backup manifests from a folder we do not trust, and the stored names of what they list.
#include "brasspane/backup/manifest.h"
#include "brasspane/transfers/local_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  if (auto m = brasspane::backup::ParseManifest(text, &error)) {
    std::vector<std::string> paths;
    for (const auto& f : m->files) paths.push_back(f.phonePath);
    for (const auto& [phone, stored] : brasspane::StoredPaths(paths))
      if (stored.size() > 4096) __builtin_trap();
    (void)brasspane::backup::ManifestText(*m);
  }
  // Any bytes as one name.
  const std::string name = brasspane::PortableName(text.substr(0, 300));
  if (!brasspane::IsPortableName(name)) __builtin_trap();
  return 0;
}
