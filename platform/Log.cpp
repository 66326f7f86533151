/*
 * Turns each entry into one printable line and hands it to the installed sink or to stderr, with
 * helpers that describe an exception and mask a secret. The sink and its mutex sit in one shared
 * state; LogLine holds the mutex while the sink runs, so SetLogSink waits for a line in progress.
 * Masking is the caller's step: LogLine does not call MaskSecret.
 */
#include "platform/Log.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>

namespace {

struct LogState {
  std::mutex Lock;
  TLogSink Sink;
};

// Built on first use, so even a static initialiser elsewhere can log.
LogState& State() {
  static LogState state;
  return state;
}

void WriteStderr(std::string_view Line) noexcept {
  std::fwrite(Line.data(), 1, Line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::string TypeName(const std::type_info& Type) {
  int status = 0;
  // The demangled name comes from malloc, hence std::free as the deleter.
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(Type.name());
}

}  // namespace

void LogLine(std::string_view Line) noexcept {
  std::string line;
  try {
    line.assign(Line);
  } catch (const std::bad_alloc&) {
    return;
  }
  // Without the cast, bytes from 0x80 up would be negative where char is signed and turn into
  // blanks, which would destroy UTF-8 text.
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  while (!line.empty() && line.back() == ' ') line.pop_back();
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.Lock);
  if (!state.Sink) {
    WriteStderr(line);
    return;
  }
  try {
    state.Sink(line);
  } catch (const std::exception&) {
    // A failing sink: the line still goes where a person can read it.
    WriteStderr(line);
  }
}

TLogSink SetLogSink(TLogSink Sink) {
  LogState& state = State();
  std::lock_guard<std::mutex> guard(state.Lock);
  std::swap(state.Sink, Sink);
  return Sink;
}

std::string DescribeException(const std::exception_ptr& Error) noexcept {
  try {
    if (!Error) return "no exception";
    try {
      std::rethrow_exception(Error);
    } catch (const std::exception& e) {
      // Reply texts begin with the blank after the status word and end
      // with a line break.
      std::string_view what = e.what();
      const auto first = what.find_first_not_of(" \t\r\n");
      what = first == std::string_view::npos ? std::string_view() : what.substr(first);
      // For empty text find_last_not_of gives npos, and npos + 1 wraps to 0, so the result stays
      // empty.
      what = what.substr(0, what.find_last_not_of(" \t\r\n") + 1);
      return TypeName(typeid(e)) + ": " + std::string(what);
    } catch (...) {
      // Anything else carries no text we could read; its presence is the news.
      return "unknown exception";
    }
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

std::string MaskSecret(std::string Text, std::string_view Secret) {
  if (Secret.empty()) return Text;
  static constexpr std::string_view kMask = "********";
  // The search resumes behind the mask: a Secret of "*" would otherwise be found in its own mask
  // for ever.
  for (std::size_t at = Text.find(Secret); at != std::string::npos;
       at = Text.find(Secret, at + kMask.size()))
    Text.replace(at, Secret.size(), kMask);
  return Text;
}
