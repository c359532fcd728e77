#include "brasspane/desktop/http_fetch.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace brasspane {

std::optional<std::string> HttpGet(const std::string& url, size_t maxBytes, int timeoutMs) {
  QNetworkAccessManager manager;
  manager.setProxy(QNetworkProxy::NoProxy);
  QNetworkRequest request(QUrl(QString::fromStdString(url)));
  request.setHeader(QNetworkRequest::UserAgentHeader, "Brasspane");
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       QNetworkRequest::AlwaysNetwork);
  request.setRawHeader("Cache-Control", "no-cache");
  request.setTransferTimeout(timeoutMs);
  QNetworkReply* reply = manager.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs + 1000, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  std::optional<std::string> result;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->isFinished() && reply->error() == QNetworkReply::NoError &&
      (status == 0 || (status >= 200 && status < 300))) {
    const QByteArray body = reply->read(static_cast<qint64>(maxBytes));
    result = std::string(body.constData(), static_cast<size_t>(body.size()));
  }
  reply->abort();
  reply->deleteLater();
  return result;
}

}  // namespace brasspane
