/*
 * Builds inputs and takes figures for benchmark programs. The message builders append to one
 * string owned by the caller, in the order head, body text, attachment, as LargeMessage does;
 * their seeds are fixed, so the same arguments append the same bytes. Memory figures come from the
 * kernel's /proc files and from malloc's own counters. The two server timings run Python scripts
 * that take the time themselves and print a size or count and the seconds, which the C++ side
 * parses.
 */
#include "bench/support/Bench.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QtGlobal>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>

void LinearSizes(benchmark::internal::Benchmark* b) {
  b->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Complexity(benchmark::oN);
}

void UseOffscreenPlatform() {
  // A variable that is set but empty counts as unset here and is replaced too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
}

int RunBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever is left after the program name
  // is an error, reported before any benchmark runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

StringReader::StringReader(const std::string& text) {
  // setg takes only char*, hence the cast. The get area spans the whole string, so there is
  // nothing to refill and reading past it is end of file.
  char* begin = const_cast<char*>(text.data());
  setg(begin, begin, begin + text.size());
}

StringReader::pos_type StringReader::seekoff(off_type off, std::ios_base::seekdir dir,
                                             std::ios_base::openmode) {
  // Turns the offset into one from the start and leaves the range check to seekpos: in a text of
  // 100 bytes, -10 from the end becomes 90. An offset of 0 from the current position, as tellg
  // asks for, moves nothing.
  const off_type base = dir == std::ios_base::beg   ? 0
                        : dir == std::ios_base::cur ? gptr() - eback()
                                                    : egptr() - eback();
  return seekpos(pos_type(base + off), std::ios_base::in);
}

StringReader::pos_type StringReader::seekpos(pos_type pos, std::ios_base::openmode) {
  // The position just past the last byte is valid; a failed seek leaves the read position where it
  // was.
  if (pos < 0 || pos > egptr() - eback()) return pos_type(off_type(-1));
  setg(eback(), eback() + pos, egptr());
  return pos;
}

void AppendBase64Lines(std::string& out, std::size_t decodedSize) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::uint32_t seed = 12345;
  // 57 bytes a line give the usual 76 characters; every group is full.
  for (std::size_t done = 0; done < decodedSize; done += 57) {
    for (int c = 0; c < 76; ++c) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 16 to 21, because the low bits of such a generator repeat after short periods.
      out += kAlphabet[(seed >> 16) & 63];
    }
    out += "\r\n";
  }
}

void AppendMixedHead(std::string& out) {
  out +=
      "From: \"Sender\" <sender@example.org>\r\n"
      "To: receiver@example.com\r\n"
      "Subject: Large attachment\r\n"
      "Date: Tue, 3 Feb 2026 09:14:02 +0100\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b1\"\r\n"
      "\r\n"
      "--b1\r\n"
      "Content-Type: text/plain\r\n"
      "\r\n";
}

// The boundary must match the one in AppendMixedHead and has to start a line, so `out` must
// already end in CR LF, as AppendBodyText leaves it.
void AppendBase64Attachment(std::string& out, std::size_t decodedSize) {
  out +=
      "--b1\r\n"
      "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
      "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n";
  AppendBase64Lines(out, decodedSize);
  out += "--b1--\r\n";
}

void AppendBodyText(std::string& out, std::size_t size) {
  static const char* const kWords[] = {"the",  "message", "reader", "shows",  "plain",
                                       "text", "of",      "any",    "size",   "wrapped",
                                       "at",   "blanks",  "mail",   "ticker", "bar"};
  std::uint32_t seed = 7;
  // Counted from the length on entry, so text already in `out` does not shorten the body. The last
  // piece may run past this mark.
  const std::size_t end = out.size() + size;
  std::size_t lineStart = out.size();
  while (out.size() < end) {
    seed = seed * 1103515245u + 12345u;
    if ((seed >> 16) % 97 == 0)
      out += "https://www.example.com/page/" + std::to_string(seed % 1000);
    else
      out += kWords[(seed >> 16) % 15];
    // Breaks only after a whole piece, so no word or link is split. A line of 70 characters still
    // gets a blank and one more piece, at most a 32-character link, which makes 103.
    if (out.size() - lineStart > 70) {
      out += "\r\n";
      lineStart = out.size();
    } else {
      out += ' ';
    }
  }
  out += "\r\n";
}

std::string LargeMessage(std::size_t bodySize, std::size_t attachmentSize) {
  std::string text;
  // Each 57 decoded bytes become 78 with CR LF, so 57,000 take 78,000. The 4096 covers the
  // headers, the rounding and the body's overrun, so the appends need not reallocate.
  text.reserve(bodySize + attachmentSize / 57 * 78 + 4096);
  text +=
      "Received: from mx.example.net (mx.example.net [198.51.100.1]) by pop.example.com "
      "for <receiver@example.com>\r\n";
  AppendMixedHead(text);
  AppendBodyText(text, bodySize);
  AppendBase64Attachment(text, attachmentSize);
  return text;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // An even count gives the upper of the two middle values: 1, 2, 3, 4 gives 3.
  return v[v.size() / 2];
}

namespace {

double FieldMB(const char* file, const char* key) {
  std::ifstream in(file);
  std::string line;
  const std::size_t length = std::strlen(key);
  // The first line that starts with the key counts. stod skips the padding and stops at the unit,
  // so "VmRSS:   2048 kB" gives 2. A file that cannot be opened yields no lines and so 0.
  while (std::getline(in, line))
    if (line.compare(0, length, key) == 0) return std::stod(line.substr(length + 1)) / 1024.0;
  return 0;
}

// The same work as a check, with nothing done about the listing.
const char* const kPoplib = R"(
import poplib, sys, time
host, port, user, password, first = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
start = time.perf_counter()
p = poplib.POP3(host, port)
p.user(user)
p.pass_(password)
listing = p.uidl()[1]
for n in range(first, len(listing) + 1):
    p.top(n, 0)
elapsed = time.perf_counter() - start
p.quit()
print(len(listing), elapsed)
)";

// How fast the server can hand over a message: a plain socket sends RETR
// and only reads until the terminating line, without splitting lines.
const char* const kRetrieveFloor = R"(
import socket, sys, time
host, port, user, password, number = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
start = time.perf_counter()
s = socket.create_connection((host, port))
f = s.makefile('rb')
f.readline()
for command in ('USER ' + user, 'PASS ' + password):
    s.sendall((command + '\r\n').encode())
    if not f.readline().startswith(b'+OK'):
        sys.exit(1)
s.sendall(('RETR ' + number + '\r\n').encode())
if not f.readline().startswith(b'+OK'):
    sys.exit(1)
tail = b''
size = 0
while True:
    chunk = f.read1(1 << 20)
    if not chunk:
        sys.exit(1)
    size += len(chunk)
    tail = (tail + chunk)[-5:]
    if tail == b'\r\n.\r\n':
        break
elapsed = time.perf_counter() - start
s.sendall(b'QUIT\r\n')
print(size, elapsed)
)";

}  // namespace

double StatusMB(const char* key) {
  return FieldMB("/proc/self/status", key);
}

void ResetPeak() {
  // The temporary stream is destroyed at the end of the statement, which flushes the write before
  // the function returns.
  std::ofstream("/proc/self/clear_refs") << "5";
}

double LiveHeapMB() {
  const struct mallinfo2 info = mallinfo2();
  // Blocks that malloc maps separately, as it does large ones, are counted in hblkhd and not in
  // uordblks, so both are needed.
  return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

double LazyFreeMB() {
  return FieldMB("/proc/self/smaps_rollup", "LazyFree:");
}

double PoplibSeconds(const std::string& host, int port, const std::string& user,
                     const std::string& password, int firstNew, int expected) {
  QProcess python;
  // The arguments go to Python as a list without a shell, so they need no quoting; after "-c" the
  // host is sys.argv[1].
  python.start("python3", {"-c", kPoplib, QString::fromStdString(host), QString::number(port),
                           QString::fromStdString(user), QString::fromStdString(password),
                           QString::number(firstNew)});
  // Waits up to ten minutes; this also fails if python3 could not be started. The interpreter's
  // start-up is not in the result, since the script starts its clock after its imports.
  if (!python.waitForFinished(600000) || python.exitCode() != 0) return -1;
  const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split(' ');
  // An output of "250 1.75" passes only if 250 messages were expected, and returns 1.75.
  if (out.size() != 2 || out[0].toInt() != expected) return -1;
  return out[1].toDouble();
}

double RetrieveFloorSeconds(const std::string& host, int port, const std::string& user,
                            const std::string& password, int number) {
  QProcess python;
  python.start("python3", {"-c", kRetrieveFloor, QString::fromStdString(host),
                           QString::number(port), QString::fromStdString(user),
                           QString::fromStdString(password), QString::number(number)});
  // The script exits with 1 when USER, PASS or RETR is not answered with +OK, or when the
  // connection ends before the terminating line.
  if (!python.waitForFinished(600000) || python.exitCode() != 0) return -1;
  const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split(' ');
  // Only the shape of the output is checked; the size in the first field is not used.
  if (out.size() != 2) return -1;
  return out[1].toDouble();
}
