// One running instance per user: a named lock that marks a running program,
// and registered messages that a later start sends to it.
//
// The lock is a lock file in the user's runtime folder; the kernel lets go of
// it when its process ends, so a crashed instance blocks no later start. A
// registered message travels over a local socket of the same folder named
// after the message.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLockFile;

// A message that reached the application from outside the program's own
// windows: a registered message broadcast by another start of the program.
struct TAppMessage {
  std::uint32_t Msg = 0;
  std::intptr_t WParam = 0;
  std::intptr_t LParam = 0;
};

// The user's runtime folder (XDG_RUNTIME_DIR, else a private folder in /tmp).
std::string RuntimeFolder();

// A named lock held from creation to destruction.
class TNamedMutex {
 public:
  explicit TNamedMutex(const std::string& name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Another live process held the name when this one was created; this one
  // then holds nothing. False also when the lock could not be made for any
  // other reason (this one then holds nothing either).
  bool AlreadyExists() const { return FAlreadyExists; }

 private:
  std::unique_ptr<QLockFile> FLock;
  bool FAlreadyExists = false;
};

// The message id registered for a name: the same name always gives the same
// id, different names different ids, all at or above $C000.
std::uint32_t RegisterWindowMessage(const std::string& name);
// The names registered so far, in the order of registration.
std::vector<std::string> RegisteredMessageNames();

// Sends a registered message to the programs of this user that receive it
// (those whose window loop runs). Returns whether one took it; a message no
// one receives is dropped.
bool BroadcastRegisteredMessage(std::uint32_t msg, std::intptr_t wParam, std::intptr_t lParam);

// Receives one registered message while it exists and hands every arrival to
// deliver, in the thread that created it.
class TRegisteredMessageListener : public QObject {
  Q_OBJECT

 public:
  TRegisteredMessageListener(const std::string& name,
                             std::function<void(const TAppMessage&)> deliver);
  ~TRegisteredMessageListener() override;

  bool Listening() const;

 private:
  void Accept();

  std::uint32_t FMsg;
  std::function<void(const TAppMessage&)> FDeliver;
  std::unique_ptr<QLocalServer> FServer;
};
