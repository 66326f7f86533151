// The program's log: one line per entry, written to stderr. Tests replace
// where the lines go.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

// Receives each log line, without a line end. Called under the log's lock, so
// lines never interleave; a sink must not write to the log itself.
using TLogSink = std::function<void(const std::string& Line)>;

// Writes Line to the log as one line: control characters (line breaks,
// escape sequences from a server's text) become blanks, and trailing blanks
// go. Callable from any thread; never raises (a line that cannot be written
// is lost).
void LogLine(std::string_view Line) noexcept;

// Sends every later line to Sink instead of stderr and returns the sink that
// was set before (empty for stderr). An empty Sink restores stderr.
TLogSink SetLogSink(TLogSink Sink);

// The real cause of a failure for the log: the exception's type and message,
// as "EIdReadTimeout: Read Timeout"; "unknown exception" for one that is no
// std::exception. Never raises.
std::string DescribeException(const std::exception_ptr& Error) noexcept;

// Text with every occurrence of Secret replaced by "********" (a fixed mask,
// so that not even the length shows); Text unchanged when Secret is empty.
std::string MaskSecret(std::string Text, std::string_view Secret);
