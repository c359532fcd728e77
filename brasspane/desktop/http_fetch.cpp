/*
 * Fetches one address without blocking the caller. FetchLimited gives each request its own
 * QNetworkAccessManager under `owner`, and a shared Transfer carries the collected bytes and the
 * caller's callback between three handlers. The readyRead handler gathers bytes and stops early at
 * maxBytes. The finished handler reports an error or the rest of the body. A timer at twice the
 * transfer timeout gives up. All three go through `finish`, which runs only once and ends the
 * request.
 */
#include "brasspane/desktop/http_fetch.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace brasspane {

namespace {

constexpr qint64 kReadBuffer = 4096;  // what Qt may hold of the answer before it is read

// Held through a shared_ptr, so it outlives whichever handler runs last; `done` records that the
// callback was already used.
struct Transfer {
  std::string body;
  size_t maxBytes = 0;
  bool done = false;
  std::function<void(FetchResult)> callback;
};

}  // namespace

void FetchLimited(QObject* owner, const std::string& url, size_t maxBytes,
                  std::function<void(FetchResult)> done, int timeoutMs) {
  auto* manager = new QNetworkAccessManager(owner);
  manager->setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setHeader(QNetworkRequest::UserAgentHeader, "Brasspane");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setRawHeader("Cache-Control", "no-cache");
  request.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = manager->get(request);
  reply->setReadBufferSize(kReadBuffer);
  auto t = std::make_shared<Transfer>();
  t->maxBytes = maxBytes;
  t->callback = std::move(done);

  // Ends the transfer once: hands over the result, then lets Qt drop the request.
  auto finish = [t, manager, reply](FetchResult result) {
    if (t->done) return;
    t->done = true;
    // Disconnecting before abort keeps the finished signal that abort raises from reaching finish
    // again with an error.
    QObject::disconnect(reply, nullptr, manager, nullptr);
    reply->abort();
    manager->deleteLater();
    // The callback is moved out before it runs, so the Transfer no longer holds it or what it
    // captured.
    auto callback = std::move(t->callback);
    callback(std::move(result));
  };
  auto take = [t, reply] {
    while (t->body.size() < t->maxBytes && reply->bytesAvailable() > 0) {
      // Asks only for what is still missing. With maxBytes 255 and 200 bytes kept, at most 55 are
      // read; an empty read ends the loop.
      const QByteArray chunk = reply->read(static_cast<qint64>(t->maxBytes - t->body.size()));
      if (chunk.isEmpty()) break;
      t->body.append(chunk.constData(), static_cast<size_t>(chunk.size()));
    }
  };
  auto statusOk = [reply] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Status 0, which a missing status attribute converts to, counts as success.
    return status == 0 || (status >= 200 && status < 300);
  };
  QObject::connect(reply, &QNetworkReply::readyRead, manager, [=] {
    if (!statusOk()) return;  // the finished signal tells
    take();
    // With enough bytes, finishing here aborts the rest of the answer instead of waiting for it.
    if (t->body.size() >= t->maxBytes) finish(FetchResult{t->body, {}});
  });
  QObject::connect(reply, &QNetworkReply::finished, manager, [=] {
    if (reply->error() != QNetworkReply::NoError) {
      finish(FetchResult{std::nullopt, reply->errorString().toStdString()});
      return;
    }
    if (!statusOk()) {
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      finish(FetchResult{std::nullopt, "HTTP status " + std::to_string(status)});
      return;
    }
    take();
    finish(FetchResult{t->body, {}});
  });
  // A server that trickles bytes forever still ends the transfer.
  QTimer::singleShot(2 * timeoutMs, manager, [=] {
    // With the default 10000 ms timeout this fires after 20000 ms and reports 20 seconds.
    finish(FetchResult{std::nullopt, "no complete answer within " +
                                         std::to_string(2 * timeoutMs / 1000) + " seconds"});
  });
}

}  // namespace brasspane
