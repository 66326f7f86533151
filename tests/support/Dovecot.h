// A private Dovecot POP3 server for tests: its own temporary folder with the
// configuration, a passwd-file (plain-text passwords, so APOP works), one
// maildir per user, its run and state folders and its log, listening on a
// free port of 127.0.0.1. Several instances may run at once.
//
//   Dovecot dovecot;                         // one user: user() / password()
//   dovecot.addMessage(dovecot.user(), "Subject: hi\r\n\r\nbody\r\n");
//   dovecot.start();                         // raises when it cannot run
//   TNVPOP3 client;
//   dovecot.prepare(client);                 // host, port, user, password
//   client.Connect(10000); ...
//   dovecot.stop();                          // also done by the destructor
//
// With enableTls() before start() it also speaks TLS: STLS on port() and
// TLS from the first byte on tlsPort().
//
// Needs root (the server drops to its own users) and the packages
// dovecot-core and dovecot-pop3d; start() raises, never skips, without them.
// The server is a child of the thread that calls start() and ends with it.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

struct TestCertificate;
class TNVPOP3;
struct TNVTaskInfo;

class Dovecot {
 public:
  // Prepares the folder and the default user; starts nothing.
  Dovecot();
  ~Dovecot();
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  // Starts the server and waits until it greets. Raises std::runtime_error
  // with the server's log when it cannot be started.
  void start();
  // Stops the server (by the pid in its master.pid) and waits for it to end.
  void stop();
  bool running() const { return FPid > 0; }

  const char* host() const { return "127.0.0.1"; }
  int port() const { return FPort; }

  // Serves TLS with this certificate: STLS on port(), listed
  // in its capabilities, and TLS from the first byte on tlsPort(); TLS 1.2
  // or newer. Takes effect at the next start().
  void enableTls(const TestCertificate& certificate);
  // The port of TLS from the first byte; 0 without enableTls().
  int tlsPort() const { return FTlsPort; }
  // The default user and its password.
  const std::string& user() const { return FUser; }
  const std::string& password() const { return FPassword; }

  // Points a POP3 client, or a task of the mail worker, at the server as
  // the default user: host, port, user name and password; nothing else of it
  // changes and nothing connects.
  void prepare(TNVPOP3& client) const;
  void prepare(TNVTaskInfo& task) const;

  // Adds a user with a plain-text password (no ":" in either); takes effect
  // at once, also while the server runs.
  void addUser(const std::string& name, const std::string& password);
  // Writes a message into the user's maildir (cur/), where the server finds it
  // at once; messages are listed in the order they were added. Returns the
  // file's path.
  std::string addMessage(const std::string& name, const std::string& bytes);
  // The paths of the message files the user's maildir now holds (new/ and
  // cur/), sorted by name, which is the order they were added in.
  std::vector<std::string> messageFiles(const std::string& name) const;
  // The user's maildir.
  std::string maildir(const std::string& name) const;
  // The server's log so far.
  std::string log() const;

  // Stops every process of the running server (SIGSTOP), so that it stops
  // answering while its connections stay open and new ones are still
  // accepted by the system; resume() (or stop()) lets it go on.
  void pause();
  void resume();
  bool paused() const { return !FStopped.empty(); }

 private:
  void writeConfig();
  bool launch();

  TempDir FDir;
  std::string FUser = "nvtest";
  std::string FPassword = "Quiet-Harbor 42";
  int FPort = 0;
  int FTlsPort = 0;
  bool FTls = false;
  pid_t FPid = -1;
  int FSequence = 0;
  std::vector<std::string> FUsers;
  std::vector<pid_t> FStopped;
};
