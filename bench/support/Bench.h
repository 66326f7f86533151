// What the benchmark programs share: the sizes of the linear-growth
// benchmarks, the run of the selected benchmarks for the programs that have a
// main of their own, and the pieces of their inputs and figures.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

// N of 5,000, 10,000, 20,000 and 40,000, with the complexity fitted to O(N),
// for a benchmark whose cost must grow linearly with N; the caller picks the
// unit: BENCHMARK(BM_Scan)->Apply(LinearSizes)->Unit(benchmark::kMillisecond).
void LinearSizes(benchmark::internal::Benchmark* b);

// Chooses Qt's offscreen platform unless QT_QPA_PLATFORM names one: for a
// program whose benchmarks need a GUI application, before it is made.
void UseOffscreenPlatform();

// Runs the benchmarks that the command line selects (Google Benchmark's
// flags, which it takes out of argv); returns main's exit code, 1 for an
// argument it does not know.
int RunBenchmarks(int& argc, char** argv);

// Reads a string in place, as the bar hands its text on: the input is held
// once. The string must outlive the reader.
class StringReader : public std::streambuf {
 public:
  explicit StringReader(const std::string& text);

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override;
};

// Appends the Base64 lines of decodedSize bytes (rounded up to whole lines of
// 57) of pseudo-random data: 76 characters and CR LF a line, the same lines
// on every call.
void AppendBase64Lines(std::string& out, std::size_t decodedSize);

// The large test message of the memory benchmarks, built in place: after
// the caller's Received line, AppendMixedHead appends the header of a
// multipart/mixed message and the head of its text part (the caller appends
// the text); AppendBase64Attachment then appends the second part, "data.bin"
// of decodedSize bytes as AppendBase64Lines makes them, and the closing
// boundary.
void AppendMixedHead(std::string& out);
void AppendBase64Attachment(std::string& out, std::size_t decodedSize);
// Appends about `size` bytes of body text: lines of words, some with a link,
// CR LF after each.
void AppendBodyText(std::string& out, std::size_t size);
// The large message of the reader's benchmarks: a Received line, a text part
// of about bodySize bytes and a Base64 attachment of attachmentSize bytes.
std::string LargeMessage(std::size_t bodySize, std::size_t attachmentSize);

// The median of the figures; 0 for none.
double Median(std::vector<double> v);

// Runs a round an iteration: round(timed, anchor) sets the two times in
// seconds, the round's time being `timed`, and returns null, or why the round
// failed. Sets the medians as <timedName>_ms and <anchorName>_ms, their ratio
// and the number of new messages.
template <typename Round>
void TimedAgainstAnchor(benchmark::State& state, int newMessages, const std::string& timedName,
                        const std::string& anchorName, Round round) {
  std::vector<double> timed, anchor;
  for (auto _ : state) {
    double t = -1, a = -1;
    if (const char* failure = round(t, a)) {
      state.SkipWithError(failure);
      return;
    }
    timed.push_back(t);
    anchor.push_back(a);
    state.SetIterationTime(t);
  }
  state.counters[timedName + "_ms"] = Median(timed) * 1e3;
  state.counters[anchorName + "_ms"] = Median(anchor) * 1e3;
  state.counters["ratio"] = Median(timed) / Median(anchor);
  state.counters["new"] = newMessages;
}

// Memory of this process, in MiB: a field of /proc/self/status ("VmRSS:",
// "VmHWM:"), 0 when it is missing.
double StatusMB(const char* key);
// Starts the resident high-water mark (VmHWM) again from the present
// resident size.
void ResetPeak();
// What malloc has handed out and not had back: the live heap.
double LiveHeapMB();
// Resident pages given back with MADV_FREE that the system has not taken yet
// (counted in VmRSS until it does).
double LazyFreeMB();

// Seconds Python's poplib takes, from its connect to the end of its last TOP,
// to log in to host:port with USER/PASS, list the UIDLs and fetch the header
// of every message from number firstNew on ("TOP n 0"); negative when it
// failed or the mailbox did not hold `expected` messages.
double PoplibSeconds(const std::string& host, int port, const std::string& user,
                     const std::string& password, int firstNew, int expected);

// Seconds a plain Python socket takes, from its connect to the last byte of
// the reply, to log in to host:port with USER/PASS and read message `number`
// with RETR: how fast the server itself hands the message over; negative
// when it failed.
double RetrieveFloorSeconds(const std::string& host, int port, const std::string& user,
                            const std::string& password, int number);
