// HTTP(S) GET with Qt Network that never waits on the caller's thread: no proxy, never from a
// cache, a time limit, and at most a given number of bytes kept. Qt buffers no more than a few KiB
// of the answer, and the transfer stops once the bytes wanted have arrived, so a huge answer costs
// neither memory nor time.
#pragma once

#include <QObject>
#include <functional>
#include <string>

#include "brasspane/desktop/update_check.h"

namespace brasspane {

inline constexpr int kFetchTimeoutMs = 10000;

// Starts the request and returns at once; `done` is called once on the owner's thread, unless
// the owner is destroyed first (which ends the transfer).
void FetchLimited(QObject* owner, const std::string& url, size_t maxBytes,
                  std::function<void(FetchResult)> done, int timeoutMs = kFetchTimeoutMs);

}  // namespace brasspane
