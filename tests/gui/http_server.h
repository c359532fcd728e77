// A small HTTP server on 127.0.0.1 for tests: serves fixed bodies by path, 404 otherwise.
#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class HttpServer : public QObject {
 public:
  HttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Serve(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
  void Set(const std::string& path, const std::string& body) { bodies_[path] = body; }
  std::vector<std::string> requests;
  std::vector<std::string> headers;

 private:
  void Serve(QTcpSocket* s) {
    buffer_ += s->readAll().toStdString();
    const size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    const std::string head = buffer_.substr(0, end);
    buffer_.clear();
    headers.push_back(head);
    const size_t a = head.find(' '), b = head.find(' ', a + 1);
    const std::string path = head.substr(a + 1, b - a - 1);
    requests.push_back(path);
    auto it = bodies_.find(path);
    std::string response;
    if (it == bodies_.end()) {
      response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    } else {
      response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                 std::to_string(it->second.size()) + "\r\nConnection: close\r\n\r\n" + it->second;
    }
    s->write(response.data(), static_cast<qint64>(response.size()));
    s->disconnectFromHost();
  }
  QTcpServer server_;
  std::map<std::string, std::string> bodies_;
  std::string buffer_;
};

}  // namespace testsupport
