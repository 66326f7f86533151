// Plain HTTP/1.1 GET requests, in place of the system's HTTP client library.
//
// One request at a time per call, on libcurl: the desktop's proxy variables
// (http_proxy, no_proxy, all_proxy) apply; a connect time-out and a
// low-speed limit end a request to a server that stops answering; a cancel
// check ends it within about a second; redirects are followed only to the
// same scheme, host and port, and only so many times. Only status 200 counts
// as success. Safe to call from any thread; the callbacks run in the
// calling thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct THttpRequest {
  std::string Host;  // a name or an address; an IPv6 address without brackets
  int Port = 80;
  // The path on the server; a "/" is put in front when it has none, and
  // characters that a request line cannot carry (controls, spaces, bytes
  // above 127, quotes, "#"...) travel percent-encoded.
  std::string Path;
  std::string Agent;

  long ConnectTimeoutMs = 30000;
  // The request fails when fewer than LowSpeedLimit bytes per second arrive
  // for LowSpeedTime seconds.
  long LowSpeedLimit = 1;
  long LowSpeedTime = 60;
  int MaxRedirects = 5;

  // Receives each piece of the body of a status-200 response, in order.
  // Returning false ends the request (Outcome WriteFailed). Bodies of other
  // statuses are read and dropped.
  std::function<bool(const char* Data, std::size_t Size)> OnData;
  // Called after each piece of a body arrives and once when the body is
  // complete, with the bytes of the current response so far and its
  // Content-Length (the bytes so far when the response has none).
  std::function<void(std::int64_t Received, std::int64_t Total)> OnProgress;
  // Asked while the request runs (at least about once a second, also while
  // nothing arrives); true ends it (Outcome Cancelled).
  std::function<bool()> Cancelled;
};

enum class THttpOutcome {
  Ok,           // status 200, the whole body delivered
  BadStatus,    // the server answered with another status
  Failed,       // no connection, a time-out, a cut transfer, a refused redirect
  WriteFailed,  // OnData returned false
  Cancelled,    // Cancelled returned true
};

struct THttpResult {
  THttpOutcome Outcome = THttpOutcome::Failed;
  long Status = 0;    // the last status the server sent, 0 when none came
  std::string Error;  // what went wrong, for a person; empty when Ok
  bool Ok() const { return Outcome == THttpOutcome::Ok; }
};

// Runs one GET of Request.Path on Request.Host:Request.Port. Raises nothing.
THttpResult HttpGet(const THttpRequest& Request);

// The path as it goes into the request (exposed for tests).
std::string EncodeHttpPath(const std::string& Path);
