// The phone link's settings, read live from the configuration record.
#pragma once

#include "brasspane/settings/config.h"
#include "p2k/linkconfig.h"

namespace brasspane {

// Adapts ConfigRecord to the p2k::LinkConfig interface. Every getter forwards to the record on
// each call and caches nothing, so a change to the record is seen at once.
class ConfigLinkSettings final : public p2k::LinkConfig {
 public:
  explicit ConfigLinkSettings(ConfigRecord& record) : r_(record) {}
  bool ForceP2k05() const override { return r_.ForceP2k05(); }
  int ListBatchSize() const override { return r_.ListBatchSize(); }
  bool UseIfIndex() const override { return r_.UseIfIndex(); }
  int IfIndex() const override { return r_.IfIndex(); }
  // The setters write straight into the record, so a stored interface index, volume letter or list
  // limit becomes the record's own value.
  void StoreIfIndex(int index) override { r_.SetIfIndex(index); }
  bool UseFilenameFilter() const override { return r_.UseFilenameFilter(); }
  std::string FilenameFilter() const override { return r_.FilenameFilter(); }
  char VolumeLetter() const override { return r_.VolumeLetter(); }
  void SetVolumeLetter(char letter) override { r_.SetVolumeLetter(letter); }
  bool UseComPort() const override { return r_.UseComPort(); }
  std::string ComPort() const override { return r_.ComPort(); }
  int FileListLimit() const override { return r_.FileListLimit(); }
  void SetFileListLimit(int limit) override { r_.SetFileListLimit(limit); }

 private:
  // Held by reference, so the record must outlive this object.
  ConfigRecord& r_;
};

}  // namespace brasspane
