// The background workers of whole-file transfers. The window starts one behind its wait window
// and waits for its end before it writes a downloaded file or releases an upload's buffer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "p2k/phone.h"
#include "p2k/sinks.h"

namespace brasspane {

// The largest file a transfer takes (the phone's sizes are 32-bit).
inline constexpr uint64_t kMaxTransferSize = 0xFFFFFFFFu;

struct TransferRequest {
  std::string phonePath;
  uint32_t mode = 0;             // open mode of a download (the file's attribute word)
  uint64_t size = 0;             // bytes to read (download)
  std::vector<uint8_t> buffer;   // the file's bytes: filled by a download, sent by an upload
  // Ok: the phone took part as asked.
  p2k::Status result{p2k::StatusKind::kNotDone};
  std::string error;             // a failure of our own (memory), for the log
};

// Reads the phone file whole into the buffer (open with the mode, seek, read, close).
void DownloadThread(p2k::PhoneLink& link, TransferRequest& request);

// Writes the buffer to the phone file with open mode 4; on success the status bar is refreshed
// and the file enters the cached list with owner 0x07 and attribute word 0x0004.
void UploadThread(p2k::PhoneLink& link, p2k::StatusSink& status, TransferRequest& request);

}  // namespace brasspane
