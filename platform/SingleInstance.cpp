#include "platform/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <map>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace {

// Empty when there is no private folder to hold the guard's files.
QString PathIn(const std::string& name) {
  const std::string folder = RuntimeFolder();
  if (folder.empty()) return QString();
  return QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name));
}

std::vector<std::string>& MessageNames() {
  static std::vector<std::string> names;
  return names;
}

constexpr std::uint32_t FirstRegisteredMessage = 0xC000;

// A message on the wire: 8-byte little-endian wParam and lParam. The socket's
// name says which message it is.
constexpr qint64 WireSize = 16;

void PutInt64(char* to, std::int64_t value) {
  for (int i = 0; i < 8; ++i)
    to[i] = static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 255);
}

std::int64_t GetInt64(const char* from) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i)
    value |= std::uint64_t(static_cast<unsigned char>(from[i])) << (8 * i);
  return static_cast<std::int64_t>(value);
}

constexpr int ConnectTimeoutMs = 2000;

}  // namespace

std::string RuntimeFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (!folder.isEmpty()) return folder.toStdString();
  // Without a usable runtime folder, a private one in the temporary folder:
  // a folder that other users can write to would let them block or answer
  // the guard.
  const std::string own = QDir::tempPath().toStdString() + "/norvane-" + std::to_string(::getuid());
  ::mkdir(own.c_str(), 0700);
  struct stat st {};
  if (::lstat(own.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    return std::string();
  return own;
}

TNamedMutex::TNamedMutex(const std::string& name)
    : FLock(std::make_unique<QLockFile>(PathIn(name + ".lock"))) {
  // Age never makes a held lock stale: only a holder that no longer runs.
  FLock->setStaleLockTime(0);
  // Only a live holder refuses the start: a lock that cannot be made at all
  // (no runtime folder, no right to write there, a pipe or device in its
  // place, which the lock would wait on for ever) leaves the program
  // unguarded rather than ending it without a word.
  const QString path = FLock->fileName();
  if (path.isEmpty() || !IsRegularFileOrMissing(QFile::encodeName(path).toStdString())) return;
  FAlreadyExists = !FLock->tryLock(0) && FLock->error() == QLockFile::LockFailedError;
}

TNamedMutex::~TNamedMutex() = default;

std::uint32_t RegisterWindowMessage(const std::string& name) {
  auto& names = MessageNames();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return FirstRegisteredMessage + static_cast<std::uint32_t>(i);
  names.push_back(name);
  return FirstRegisteredMessage + static_cast<std::uint32_t>(names.size() - 1);
}

std::vector<std::string> RegisteredMessageNames() {
  return MessageNames();
}

bool BroadcastRegisteredMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam) {
  const auto& names = MessageNames();
  if (msg < FirstRegisteredMessage || msg - FirstRegisteredMessage >= names.size()) return false;
  QLocalSocket socket;
  socket.connectToServer(PathIn(names[msg - FirstRegisteredMessage]));
  if (!socket.waitForConnected(ConnectTimeoutMs)) return false;
  char wire[WireSize];
  PutInt64(wire, wParam);
  PutInt64(wire + 8, lParam);
  socket.write(wire, WireSize);
  const bool sent = socket.waitForBytesWritten(ConnectTimeoutMs);
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(ConnectTimeoutMs);
  return sent;
}

TRegisteredMessageListener::TRegisteredMessageListener(
    const std::string& name, std::function<void(const TAppMessage&)> deliver)
    : FMsg(RegisterWindowMessage(name)),
      FDeliver(std::move(deliver)),
      FServer(std::make_unique<QLocalServer>()) {
  const QString path = PathIn(name);
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (!FServer->listen(path)) {
    // A socket file left by a process that ended without removing it; one
    // that still answers belongs to a live receiver and stays.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(ConnectTimeoutMs)) return;
    QLocalServer::removeServer(path);
    FServer->listen(path);
  }
  connect(FServer.get(), &QLocalServer::newConnection, this, &TRegisteredMessageListener::Accept);
}

TRegisteredMessageListener::~TRegisteredMessageListener() = default;

bool TRegisteredMessageListener::Listening() const {
  return FServer->isListening();
}

void TRegisteredMessageListener::Accept() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    auto take = [this, socket] {
      while (socket->bytesAvailable() >= WireSize) {
        char wire[WireSize];
        socket->read(wire, WireSize);
        TAppMessage msg;
        msg.Msg = FMsg;
        msg.WParam = static_cast<std::intptr_t>(GetInt64(wire));
        msg.LParam = static_cast<std::intptr_t>(GetInt64(wire + 8));
        FDeliver(msg);
      }
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    take();
  }
}
