// One HTTP(S) GET with Qt Network: no proxy, never from a cache, a time limit, and at most a
// given number of bytes kept.
#pragma once

#include <optional>
#include <string>

namespace brasspane {

std::optional<std::string> HttpGet(const std::string& url, size_t maxBytes, int timeoutMs = 10000);

}  // namespace brasspane
