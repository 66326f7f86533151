// A small HTTP/1.1 server on a free loopback port for the tests of Pentrop's
// downloads: each path answers as its route says (a status, a body from
// memory or from a file, extra headers, no Content-Length, a cut in the
// middle, silence, a slow trickle, an endless stream), every request is
// recorded, and each connection is closed after one response. It also serves
// as a forward proxy: a request for "http://host:port/path" is answered from
// the route of "/path" and recorded with its full target. Stops (and joins
// its threads) when it goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Loopback.h"

class HttpTestServer {
 public:
  struct Route {
    int Status = 200;
    std::string Body;
    // When set, the body is this file's content, sent in pieces.
    std::string BodyFile;
    std::vector<std::pair<std::string, std::string>> Headers;
    bool SendContentLength = true;
    // Close the connection after this many body bytes (-1: send it all),
    // while the Content-Length still names the whole body.
    std::int64_t CutAfter = -1;
    // Read the request and never answer, until the server stops.
    bool Silent = false;
    // Pause between pieces of PieceSize bytes (a slow server).
    int PieceDelayMs = 0;
    std::size_t PieceSize = 65536;
    // Send Body over and over, without a Content-Length, until the client
    // goes or the server stops.
    bool Endless = false;
  };

  struct Seen {
    std::string Method, Target, Version;
    std::map<std::string, std::string> Headers;  // names lower-cased
  };

  HttpTestServer() {
    FAcceptor = std::thread([this] { AcceptLoop(); });
  }

  ~HttpTestServer() {
    FStop = true;
    FAcceptor.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> guard(FLock);
      workers.swap(FWorkers);
    }
    for (auto& t : workers) t.join();
  }

  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int Port() const { return FListener.port(); }

  void Set(const std::string& path, Route route) {
    std::lock_guard<std::mutex> guard(FLock);
    FRoutes[path] = std::move(route);
  }
  void Set(const std::string& path, const std::string& body) {
    Route r;
    r.Body = body;
    Set(path, std::move(r));
  }
  void Remove(const std::string& path) {
    std::lock_guard<std::mutex> guard(FLock);
    FRoutes.erase(path);
  }

  std::vector<Seen> Requests() const {
    std::lock_guard<std::mutex> guard(FLock);
    return FSeen;
  }
  // The paths requested, in order (the path part of proxied targets).
  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const auto& s : Requests()) paths.push_back(PathOf(s.Target));
    return paths;
  }
  int CountOf(const std::string& path) const {
    const auto paths = Paths();
    return static_cast<int>(std::count(paths.begin(), paths.end(), path));
  }
  // Connections whose answer ended (sent whole, cut, or abandoned by the
  // client).
  int Finished() const { return FFinished.load(); }

 private:
  static std::string PathOf(const std::string& target) {
    if (target.rfind("http://", 0) != 0) return target;
    const auto slash = target.find('/', 7);
    return slash == std::string::npos ? "/" : target.substr(slash);
  }

  void AcceptLoop() {
    while (!FStop) {
      const int fd = FListener.accept(50);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> guard(FLock);
      FWorkers.emplace_back([this, fd] {
        Serve(fd);
        ::close(fd);
        ++FFinished;
      });
    }
  }

  // Sends all of data unless the client goes or the server stops.
  bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      if (FStop) return false;
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool Pause(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (FStop) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    }
    return true;
  }

  void Serve(int fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (FStop) return;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
      if (n <= 0) return;
      head.append(buffer, static_cast<std::size_t>(n));
      if (head.size() > 65536) return;
    }
    Seen seen;
    std::size_t lineEnd = head.find("\r\n");
    {
      const std::string line = head.substr(0, lineEnd);
      const auto a = line.find(' '), b = line.rfind(' ');
      if (a == std::string::npos || b == a) return;
      seen.Method = line.substr(0, a);
      seen.Target = line.substr(a + 1, b - a - 1);
      seen.Version = line.substr(b + 1);
    }
    for (std::size_t at = lineEnd + 2; at < head.size();) {
      const auto end = head.find("\r\n", at);
      if (end == std::string::npos || end == at) break;
      const std::string line = head.substr(at, end - at);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        seen.Headers[name] = value;
      }
      at = end + 2;
    }
    Route route;
    bool found;
    {
      std::lock_guard<std::mutex> guard(FLock);
      FSeen.push_back(seen);
      auto it = FRoutes.find(PathOf(seen.Target));
      found = it != FRoutes.end();
      if (found) route = it->second;
    }
    if (!found) {
      route.Status = 404;
      route.Body = "<html><body>No such file here.</body></html>";
    }
    if (route.Silent) {
      while (!FStop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    }

    FILE* file = nullptr;
    std::int64_t size = static_cast<std::int64_t>(route.Body.size());
    if (!route.BodyFile.empty()) {
      file = std::fopen(route.BodyFile.c_str(), "rb");
      if (!file) return;
      std::fseek(file, 0, SEEK_END);
      size = std::ftell(file);
      std::fseek(file, 0, SEEK_SET);
    }
    std::string response = "HTTP/1.1 " + std::to_string(route.Status) + " " + Reason(route.Status) +
                           "\r\nConnection: close\r\n";
    if (route.SendContentLength && !route.Endless)
      response += "Content-Length: " + std::to_string(size) + "\r\n";
    for (const auto& [name, value] : route.Headers) response += name + ": " + value + "\r\n";
    response += "\r\n";
    bool ok = SendAll(fd, response.data(), response.size());
    while (ok && route.Endless && !route.Body.empty())
      ok = SendAll(fd, route.Body.data(), route.Body.size());

    std::int64_t sent = 0;
    const std::int64_t limit = route.CutAfter >= 0 ? std::min(route.CutAfter, size) : size;
    std::vector<char> piece(route.PieceSize);
    while (ok && sent < limit) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::int64_t>(route.PieceSize, limit - sent));
      if (file) {
        if (std::fread(piece.data(), 1, want, file) != want) break;
        ok = SendAll(fd, piece.data(), want);
      } else {
        ok = SendAll(fd, route.Body.data() + sent, want);
      }
      sent += static_cast<std::int64_t>(want);
      if (ok && route.PieceDelayMs > 0 && sent < limit) ok = Pause(route.PieceDelayMs);
    }
    if (file) std::fclose(file);
    ::shutdown(fd, SHUT_WR);
  }

  static std::string Reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 301:
        return "Moved Permanently";
      case 302:
        return "Found";
      case 404:
        return "Not Found";
      case 500:
        return "Internal Server Error";
      default:
        return "Status";
    }
  }

  LoopbackListener FListener{"127.0.0.1", 64};
  std::atomic<bool> FStop{false};
  std::atomic<int> FFinished{0};
  std::thread FAcceptor;
  mutable std::mutex FLock;
  std::map<std::string, Route> FRoutes;
  std::vector<Seen> FSeen;
  std::vector<std::thread> FWorkers;
};
