// A small HTTP server on 127.0.0.1 for tests: serves fixed bodies by path, 404 otherwise. A path
// can also answer never (the request is read and left hanging), late (after a delay), or hugely
// (an endless body written only as fast as the client takes it, counting what was sent).
#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class HttpServer : public QObject {
 public:
  enum class Mode { Body, Silent, Late, Huge };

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
  void Set(const std::string& path, const std::string& body, Mode mode = Mode::Body, int delayMs = 0) {
    bodies_[path] = Route{body, mode, delayMs};
  }
  std::vector<std::string> requests;
  std::vector<std::string> headers;
  qint64 hugeBytesSent = 0;  // body bytes of Huge answers handed to the sockets

 private:
  struct Route {
    std::string body;
    Mode mode = Mode::Body;
    int delayMs = 0;
  };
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
    if (it == bodies_.end()) {
      Send(s, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", true);
      return;
    }
    const Route route = it->second;
    switch (route.mode) {
      case Mode::Silent:
        return;
      case Mode::Late:
        QTimer::singleShot(route.delayMs, s, [this, s, route] { Send(s, Answer(route.body), true); });
        return;
      case Mode::Huge: {
        // 1.5 GB announced; more is written each time the socket has drained.
        Send(s, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 1610612736\r\n"
                "Connection: close\r\n\r\n" + route.body, false);
        auto more = [this, s] {
          if (s->bytesToWrite() > (1 << 20) || hugeBytesSent > (1610612736 - (1 << 16))) return;
          const QByteArray chunk(1 << 16, 'x');
          hugeBytesSent += s->write(chunk);
        };
        QObject::connect(s, &QTcpSocket::bytesWritten, s, more);
        more();
        return;
      }
      case Mode::Body:
        Send(s, Answer(route.body), true);
        return;
    }
  }
  static std::string Answer(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  static void Send(QTcpSocket* s, const std::string& bytes, bool close) {
    s->write(bytes.data(), static_cast<qint64>(bytes.size()));
    if (close) s->disconnectFromHost();
  }
  QTcpServer server_;
  std::map<std::string, Route> bodies_;
  std::string buffer_;
};

// A port on 127.0.0.1 that nothing listens on: bound, read and closed again.
inline std::string ClosedLocalAddress() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace testsupport
