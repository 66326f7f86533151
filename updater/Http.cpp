/*
 * Fetches a resource by plain HTTP GET and streams its body to the caller's callbacks. HttpGet
 * builds the URL, sets up one curl handle and performs a transfer for the first address and for
 * each redirect it accepts. A Transfer object on its stack links the loop with the curl callbacks,
 * which count bytes, pass data on and note when the caller refuses it. Redirects are accepted only
 * within the origin of the first URL, and failures are reported in the result.
 */
#include "updater/Http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

// curl's global set-up has to be done before any handle is made. call_once makes threads that
// arrive together wait until it is finished.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
// curl allocates the text that curl_url_get returns, so it must go back through curl_free, not
// delete.
struct TextDeleter {
  void operator()(char* p) const { curl_free(p); }
};
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;

// Scheme, host and port of a URL, the host lower-cased: what a redirect must
// keep.
struct Origin {
  std::string Scheme, Host, Port;
  bool operator==(const Origin&) const = default;
};

std::optional<Origin> OriginOf(const std::string& url) {
  UrlPtr u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* raw = nullptr;
    if (curl_url_get(u.get(), which, &raw, flags) != CURLUE_OK) return std::nullopt;
    std::unique_ptr<char, TextDeleter> text(raw);
    return std::string(raw);
  };
  auto scheme = part(CURLUPART_SCHEME, 0);
  auto host = part(CURLUPART_HOST, 0);
  // The flag supplies the scheme's default port when the URL names none.
  auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  for (char& c : *host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return Origin{*scheme, *host, *port};
}

// '?' and '%' are kept so that a query and existing escapes pass through: "%20" is not encoded
// twice. '#' is not in the list and becomes "%23", so it cannot start a fragment.
bool KeptInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':  // sub-delims
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
    case '?':
    case '%':
      return true;
    default:
      return false;
  }
}

struct Transfer {
  const THttpRequest* Request = nullptr;
  CURL* Handle = nullptr;
  std::int64_t Received = 0;
  bool SinkRefused = false;

  long Status() const {
    long code = 0;
    curl_easy_getinfo(Handle, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  // curl reports -1 when the server gave no length. The bytes received so far then serve as the
  // total, so 500 bytes are reported as 500 of 500.
  std::int64_t Total() const {
    curl_off_t length = -1;
    curl_easy_getinfo(Handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    return length >= 0 ? static_cast<std::int64_t>(length) : Received;
  }
  void Progress() const {
    if (Request->OnProgress) Request->OnProgress(Received, Total());
  }
};

size_t OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // For an empty piece 0 is also the full count, so curl does not take it as an error.
  if (n == 0) return 0;
  t->Received += static_cast<std::int64_t>(n);
  // Only the body of a 200 answer goes to the caller; the body of a redirect or an error page is
  // counted and dropped. Returning less than n makes curl stop with CURLE_WRITE_ERROR, and the
  // flag records that the caller was the cause.
  if (t->Status() == 200 && t->Request->OnData && !t->Request->OnData(data, n)) {
    t->SinkRefused = true;
    return 0;
  }
  t->Progress();
  return n;
}

// A non-zero return makes curl stop with CURLE_ABORTED_BY_CALLBACK. curl calls this even while no
// data arrives, so a stalled transfer can be cancelled too.
int OnXferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->Request->Cancelled && t->Request->Cancelled() ? 1 : 0;
}

// An IPv6 address needs brackets, or its colons would run into the port: 2001:db8::1 becomes
// [2001:db8::1].
std::string HostForUrl(const std::string& host) {
  if (host.find(':') != std::string::npos && host.front() != '[') return "[" + host + "]";
  return host;
}

}  // namespace

std::string EncodeHttpPath(const std::string& Path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Path.size() + 1);
  if (Path.empty() || Path.front() != '/') out += '/';
  for (unsigned char c : Path) {
    if (KeptInPath(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // c is unsigned, so bytes above 127 give valid indexes: 0xE9 yields 14 and 9, written "%E9".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

THttpResult HttpGet(const THttpRequest& Request) {
  GlobalInit();
  THttpResult result;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.Error = "the HTTP library could not be started";
    return result;
  }
  CURL* h = easy.get();
  std::string url = "http://" + HostForUrl(Request.Host) + ":" + std::to_string(Request.Port) +
                    EncodeHttpPath(Request.Path);
  // Taken once from the first URL, so a chain of redirects cannot drift away step by step. It also
  // rejects a malformed address before any transfer.
  const auto origin = OriginOf(url);
  if (!origin) {
    result.Error = "the address " + url + " is not valid";
    return result;
  }

  char errorText[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  transfer.Request = &Request;
  transfer.Handle = h;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
  // Keeps curl from using signals for its timeouts, which would be unsuitable in a program with
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_USERAGENT, Request.Agent.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Request.ConnectTimeoutMs);
  // Together with the next line this ends a transfer that stays below the limit in bytes per
  // second for the given number of seconds. No limit is set on the total time, so a long download
  // may go on while it moves.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, Request.LowSpeedLimit);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, Request.LowSpeedTime);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnWrite);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnXferInfo);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  // curl calls the progress function only when this is 0; otherwise Cancelled would not be asked
  // there.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  // Redirects are followed here rather than by the library, so that each
  // target can be held to the first request's origin.
  for (int hop = 0;; ++hop) {
    // The text and the count belong to one transfer. Without the reset, an old message or the
    // bytes of a redirect's body would carry over into the next one.
    errorText[0] = 0;
    transfer.Received = 0;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(h);
    // Read before the outcome is sorted out, so failed results carry the status too; it is 0 when
    // no answer came.
    result.Status = transfer.Status();
    if (code == CURLE_ABORTED_BY_CALLBACK) {
      result.Outcome = THttpOutcome::Cancelled;
      result.Error = "the transfer was cancelled";
      return result;
    }
    if (code == CURLE_WRITE_ERROR && transfer.SinkRefused) {
      result.Outcome = THttpOutcome::WriteFailed;
      result.Error = "the received data could not be stored";
      return result;
    }
    if (code != CURLE_OK) {
      result.Outcome = THttpOutcome::Failed;
      // curl does not fill the buffer for every error, so its general text for the code is the
      // fallback.
      result.Error = errorText[0] ? errorText : curl_easy_strerror(code);
      return result;
    }
    if (result.Status == 200) {
      // Gives the caller a final report even when the body was empty.
      transfer.Progress();
      result.Outcome = THttpOutcome::Ok;
      return result;
    }
    char* location = nullptr;
    // Although following is off, curl still works out the absolute address it would have gone to.
    // The text belongs to the handle, so it is copied before the handle is used again.
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (result.Status >= 300 && result.Status < 400 && location) {
      const std::string target = location;
      // hop counts the redirects already followed. With a maximum of 3, those at hops 0, 1 and 2
      // are followed and a fourth ends the request.
      if (hop >= Request.MaxRedirects) {
        result.Outcome = THttpOutcome::Failed;
        result.Error =
            "the server redirected more than " + std::to_string(Request.MaxRedirects) + " times";
        return result;
      }
      const auto next = OriginOf(target);
      if (!next || !(*next == *origin)) {
        result.Outcome = THttpOutcome::Failed;
        result.Error = "the server redirected to another server (" + target + ")";
        return result;
      }
      url = target;
      continue;
    }
    result.Outcome = THttpOutcome::BadStatus;
    result.Error = "the server answered with status " + std::to_string(result.Status);
    return result;
  }
}
