/*
 * Runs one whole-file download or upload on a worker thread. The phone's status and any failure of
 * its own are left in the request, not thrown, so the window reads them after the thread ends.
 */
#include "brasspane/transfers/transfer_threads.h"

#include <exception>
#include <new>

#include "brasspane/transfers/file_transfer.h"

namespace brasspane {

void DownloadThread(p2k::PhoneLink& link, TransferRequest& request) {
  // Starts as not done, so an early return or a caught exception leaves a result that is not Ok.
  request.result = p2k::Status(p2k::StatusKind::kNotDone);
  // Checked before the size is narrowed to 32 bits for the read.
  if (request.size > kMaxTransferSize) {
    request.error = "the phone reports a size too large to copy";
    return;
  }
  try {
    request.result = ReadPhoneFile(link, request.phonePath, static_cast<uint16_t>(request.mode),
                                   static_cast<uint32_t>(request.size), request.buffer);
  } catch (const std::bad_alloc&) {
    // On allocation failure the buffer's memory is released, and the message names the size that
    // was asked for.
    request.buffer.clear();
    request.buffer.shrink_to_fit();
    request.error = "not enough memory for " + std::to_string(request.size) + " bytes";
  } catch (const std::exception& e) {
    request.buffer.clear();
    request.error = e.what();
  }
}

void UploadThread(p2k::PhoneLink& link, p2k::StatusSink& status, TransferRequest& request) {
  request.result = p2k::Status(p2k::StatusKind::kNotDone);
  try {
    request.result = WritePhoneFile(link, request.phonePath, request.buffer, status);
  } catch (const std::exception& e) {
    request.error = e.what();
  }
}

}  // namespace brasspane
