/*
 * Runs a real Dovecot as a child process over a temporary folder. Users and messages are plain
 * files in that folder, put in place by a rename so the server sees them whole, and can be added
 * before or during a run. start() picks free ports, writes the configuration and has launch() fork
 * the server and poll it for a greeting. FPid above 0 means there is a child to signal and reap,
 * and FStopped lists the processes that pause() froze. stop() thaws those first, then ends the
 * child and resets FPid.
 */
#include "tests/support/Dovecot.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <utility>

#include "mail/IdPOP3.h"
#include "mail/UPOP3.h"
#include "tests/support/Loopback.h"
#include "tests/support/TestCA.h"

namespace fs = std::filesystem;

namespace {

// Starting takes well under a second here; a loaded CI machine gets time.
constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(30);

struct Owner {
  uid_t uid;
  gid_t gid;
};

// getpwnam returns a pointer to storage that a later call may overwrite, so the two ids are copied
// out at once.
Owner MailOwner() {
  const passwd* pw = getpwnam("dovecot");
  if (!pw)
    throw std::runtime_error(
        "Dovecot: the system user \"dovecot\" is missing; install dovecot-core and "
        "dovecot-pop3d (scripts/install-deps)");
  return {pw->pw_uid, pw->pw_gid};
}

void Chown(const std::string& path) {
  const Owner o = MailOwner();
  if (::chown(path.c_str(), o.uid, o.gid) < 0)
    throw std::runtime_error("Dovecot: cannot give " + path + " to the dovecot user: " +
                             std::strerror(errno) + " (the tests must run as root)");
}

std::string FindDovecot() {
  for (const char* candidate : {"/usr/sbin/dovecot", "/usr/local/sbin/dovecot"})
    if (::access(candidate, X_OK) == 0) return candidate;
  throw std::runtime_error(
      "Dovecot: /usr/sbin/dovecot not found; install dovecot-core and dovecot-pop3d "
      "(scripts/install-deps)");
}

// True when a POP3 greeting comes from the port.
bool Greets(int port) {
  int fd;
  try {
    fd = ConnectLoopback(port);
  } catch (const std::runtime_error&) {
    return false;
  }
  // A port that accepts but stays silent for 5 seconds does not count, nor does a first read of
  // fewer than 3 bytes. The comparison stops at 3 characters, so buf needs no terminator.
  pollfd p{fd, POLLIN, 0};
  char buf[64];
  const bool ok = ::poll(&p, 1, 5000) > 0 && ::recv(fd, buf, sizeof buf, 0) >= 3 &&
                  std::strncmp(buf, "+OK", 3) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

Dovecot::Dovecot() {
  // The server's processes run as its own users and must reach the maildirs.
  ::chmod(FDir.path().c_str(), 0755);
  fs::create_directories(FDir.file("mail"));
  Chown(FDir.file("mail"));
  // addUser() reads the passwd file before it appends, so an empty one is put there first.
  WriteFileBytes(FDir.file("passwd"), "");
  addUser(FUser, FPassword);
}

Dovecot::~Dovecot() {
  // An exception leaving a destructor would end the test program. FDir is destroyed after this
  // body, so the server is stopped before its folder object goes.
  try {
    stop();
  } catch (...) {
  }
}

void Dovecot::enableTls(const TestCertificate& certificate) {
  WriteFileBytes(FDir.file("tls-cert.pem"), certificate.cert);
  WriteFileBytes(FDir.file("tls-key.pem"), certificate.key);
  ::chmod(FDir.file("tls-key.pem").c_str(), 0600);
  FTls = true;
}

// FPort is 0 until start() has picked a port, and each new start picks again, so call this after
// start() and once more after a restart.
void Dovecot::prepare(TNVPOP3& client) const {
  client.Host = host();
  client.Port = FPort;
  client.Username = FUser;
  client.Password = FPassword;
}

void Dovecot::prepare(TNVTaskInfo& task) const {
  task.Host = host();
  task.Port = FPort;
  task.User = FUser;
  task.Password = FPassword;
}

std::string Dovecot::maildir(const std::string& name) const {
  return FDir.file("mail/" + name);
}

void Dovecot::addUser(const std::string& name, const std::string& password) {
  // The colon separates the fields of a passwd-file line: "bob" and "secret" become
  // "bob:{PLAIN}secret::::::".
  if (name.find(':') != std::string::npos || password.find(':') != std::string::npos)
    throw std::invalid_argument("Dovecot: no \":\" in a user name or password");
  std::string entries = ReadFileBytes(FDir.file("passwd"));
  entries += name + ":{PLAIN}" + password + "::::::\n";
  // Written whole under a new name and renamed, so that the server never
  // reads half a file.
  WriteFileBytes(FDir.file("passwd.new"), entries);
  fs::rename(FDir.file("passwd.new"), FDir.file("passwd"));
  const std::string home = maildir(name);
  // The empty entry comes first, so the maildir itself is created and handed over in its own step;
  // as a mere parent of "/cur" it would stay with the user running the tests.
  for (const char* sub : {"", "/cur", "/new", "/tmp"}) {
    fs::create_directories(home + sub);
    Chown(home + sub);
  }
  FUsers.push_back(name);
}

std::string Dovecot::addMessage(const std::string& name, const std::string& bytes) {
  // The server numbers new files in the order of their names.
  ++FSequence;
  char base[64];
  // The number has ten digits, so sorting names as text sorts them by sequence: the first message
  // is "1000000001.M1P<pid>.norvanetest:2,". The ":2," is the Maildir flag part, here with no
  // flags set.
  std::snprintf(base, sizeof base, "%010d.M%dP%d.norvanetest:2,", 1000000000 + FSequence, FSequence,
                static_cast<int>(::getpid()));
  // Written and given to the mail user in tmp/, then renamed into cur/, so the server never lists
  // a half-written message or one it does not own.
  const std::string tmp = maildir(name) + "/tmp/" + base;
  const std::string path = maildir(name) + "/cur/" + base;
  WriteFileBytes(tmp, bytes);
  Chown(tmp);
  fs::rename(tmp, path);
  return path;
}

std::vector<std::string> Dovecot::messageFiles(const std::string& name) const {
  std::vector<std::string> files;
  for (const char* sub : {"/new", "/cur"})
    for (const auto& entry : fs::directory_iterator(maildir(name) + sub))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  // Compares file names without their folders; whole paths would put all of cur/ before new/
  // whatever the order of arrival.
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return fs::path(a).filename() < fs::path(b).filename();
  });
  return files;
}

std::string Dovecot::log() const {
  try {
    // stderr.log holds what the child wrote to its standard output and error, which launch()
    // redirects there.
    return ReadFileBytes(FDir.file("dovecot.log")) + ReadFileBytes(FDir.file("stderr.log"));
  } catch (const std::exception&) {
    return std::string();
  }
}

// Uses FPort, FTlsPort and FTls as they are now, so start() sets the ports first and writes the
// file again for each attempt.
void Dovecot::writeConfig() {
  const std::string& d = FDir.path();
  std::string conf;
  conf += "protocols = pop3\n";
  conf += "listen = 127.0.0.1\n";
  conf += "base_dir = " + d + "/run\n";
  conf += "state_dir = " + d + "/state\n";
  conf += "log_path = " + d + "/dovecot.log\n";
  if (FTls) {
    conf += "ssl = yes\n";
    // The "<" tells Dovecot to take the value from the file named after it.
    conf += "ssl_cert = <" + d + "/tls-cert.pem\n";
    conf += "ssl_key = <" + d + "/tls-key.pem\n";
    conf += "ssl_min_protocol = TLSv1.2\n";
  } else {
    conf += "ssl = no\n";
  }
  conf += "disable_plaintext_auth = no\n";
  conf += "auth_mechanisms = plain apop\n";
  // A wrong password is a test case here, not an attack to slow down.
  conf += "auth_failure_delay = 0\n";
  conf += "login_trusted_networks = 127.0.0.0/8\n";
  conf += "default_login_user = dovenull\n";
  conf += "default_internal_user = dovecot\n";
  // Dovecot refuses mail users below this uid, and the system user that owns the maildirs usually
  // has a low one.
  conf += "first_valid_uid = 1\n";
  // A uid is the message's UID and the mailbox's UIDVALIDITY, each as eight hex digits: UID 10
  // starts with "0000000A".
  conf += "pop3_uidl_format = %08Xu%08Xv\n";
  conf += "mail_location = maildir:" + d + "/mail/%u\n";
  conf += "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u " + d +
          "/passwd\n}\n";
  conf +=
      "userdb {\n  driver = static\n  args = uid=dovecot gid=dovecot home=" + d + "/mail/%u\n}\n";
  conf += "service pop3-login {\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " +
          std::to_string(FPort) + "\n  }\n  inet_listener pop3s {\n";
  // Port 0 switches the pop3s listener off; left out, it would try its standard port.
  if (FTls)
    conf += "    address = 127.0.0.1\n    port = " + std::to_string(FTlsPort) + "\n    ssl = yes\n";
  else
    conf += "    port = 0\n";
  conf += "  }\n}\n";
  WriteFileBytes(FDir.file("dovecot.conf"), conf);
}

// True means the server greets; false means the child ended before it did, also when execv failed
// (exit code 127), and start() then decides from the log whether to try again. A child that lives
// but never greets is stopped and raises.
bool Dovecot::launch() {
  const std::string program = FindDovecot();
  const std::string conf = FDir.file("dovecot.conf");
  const std::string errLog = FDir.file("stderr.log");
  const pid_t parent = ::getpid();
  // Everything the child needs is prepared before fork(): after it only
  // async-signal-safe calls run.
  const char* argv[] = {program.c_str(), "-F", "-c", conf.c_str(), nullptr};
  // The -F above keeps Dovecot in the foreground, so the forked child stays the master and
  // waitpid() on FPid tells when the server ends.
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("Dovecot: fork: ") + std::strerror(errno));
  if (pid == 0) {
    // A test program that dies must not leave its server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died between fork() and prctl(), its death signal will never come; a changed
    // parent pid shows that.
    if (::getppid() != parent) ::_exit(1);
    const int out = ::open(errLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  FPid = pid;
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // With WNOHANG the call gives 0 while the child runs. Its own pid means it has ended and been
    // reaped, so FPid is cleared: the system may give that number to another process, which stop()
    // must not signal.
    if (::waitpid(FPid, &status, WNOHANG) == FPid) {
      FPid = -1;
      return false;
    }
    if (Greets(FPort)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop();
  throw std::runtime_error("Dovecot: no greeting within a minute; log:\n" + log());
}

void Dovecot::start() {
  if (running()) return;
  for (int attempt = 0; attempt < 5; ++attempt) {
    FPort = FreeLoopbackPort();
    if (FTls) {
      // Neither port is bound yet, so the same number could be handed out twice.
      do {
        FTlsPort = FreeLoopbackPort();
      } while (FTlsPort == FPort);
    }
    writeConfig();
    if (launch()) return;
    // Another program took the port between our look and the server's bind.
    if (log().find("Address already in use") == std::string::npos) break;
  }
  throw std::runtime_error("Dovecot: the server did not start; log:\n" + log());
}

namespace {

// The processes below root (not root itself), from /proc.
std::vector<pid_t> Descendants(pid_t root) {
  std::vector<std::pair<pid_t, pid_t>> parents;  // pid, parent
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    try {
      stat = ReadFileBytes(entry.path().string() + "/stat");
    } catch (const std::exception&) {
      continue;  // gone meanwhile
    }
    // "pid (comm) state ppid ...": the name may hold blanks and brackets.
    const auto close = stat.rfind(')');
    // In "412 (pop3) S 400" the parent's pid starts 4 characters after the closing bracket: blank,
    // state, blank, digit. The last bracket is taken because the name may contain one too.
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    const pid_t parent = static_cast<pid_t>(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    parents.emplace_back(static_cast<pid_t>(std::stol(name)), parent);
  }
  std::vector<pid_t> found;
  std::vector<pid_t> open{root};
  // Walks down from root over the one snapshot taken above. A process enters found before its own
  // children do: for 10 > 11 > 12 the result is 11, 12.
  while (!open.empty()) {
    const pid_t p = open.back();
    open.pop_back();
    for (const auto& [pid, parent] : parents)
      if (parent == p) {
        found.push_back(pid);
        open.push_back(pid);
      }
  }
  return found;
}

}  // namespace

void Dovecot::pause() {
  if (FPid <= 0 || paused()) return;
  // The master first, so that it starts no new process meanwhile.
  ::kill(FPid, SIGSTOP);
  FStopped.push_back(FPid);
  // Only processes that took the signal are noted; one that has ended meanwhile is left out.
  for (const pid_t p : Descendants(FPid))
    if (::kill(p, SIGSTOP) == 0) FStopped.push_back(p);
}

void Dovecot::resume() {
  // Children first, the master last.
  for (auto p = FStopped.rbegin(); p != FStopped.rend(); ++p) ::kill(*p, SIGCONT);
  FStopped.clear();
}

void Dovecot::stop() {
  if (FPid <= 0) return;
  // A stopped process does not act on SIGTERM until it is continued, so a paused server would sit
  // out the whole timeout.
  resume();
  pid_t master = FPid;
  try {
    const std::string text = ReadFileBytes(FDir.file("run/master.pid"));
    // Text without a number gives 0, and a missing file raises; in both cases FPid stays the
    // target.
    const long fromFile = std::strtol(text.c_str(), nullptr, 10);
    if (fromFile > 0) master = static_cast<pid_t>(fromFile);
  } catch (const std::exception&) {
  }
  ::kill(master, SIGTERM);
  // FPid is the child waited for below, so it gets the signal as well when the file names another
  // process.
  if (master != FPid) ::kill(FPid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  int status = 0;
  // 0 means the child still runs; its pid or an error ends the loop. After 30 seconds SIGKILL is
  // sent, and the blocking wait then reaps the child so that no zombie stays.
  while (::waitpid(FPid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(FPid, SIGKILL);
      ::waitpid(FPid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FPid = -1;
}
