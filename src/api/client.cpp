#include "api/client.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <system_error>

#include "api/transport.h"
#include "base/text.h"
#include "version/version.h"

namespace quoll::api {
namespace {

#if defined(_WIN32)
constexpr const char* kOS = "windows";
#elif defined(__APPLE__)
constexpr const char* kOS = "darwin";
#elif defined(__linux__)
constexpr const char* kOS = "linux";
#elif defined(__FreeBSD__)
constexpr const char* kOS = "freebsd";
#else
constexpr const char* kOS = "unknown";
#endif

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kArch = "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr const char* kArch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
constexpr const char* kArch = "386";
#elif defined(__arm__)
constexpr const char* kArch = "arm";
#else
constexpr const char* kArch = "unknown";
#endif

// Server messages can be long or hold control characters; the text of an
// error is what the user sees, so it is made safe and kept to a line or two.
std::string userText(std::string_view s) {
  constexpr int kMax = 300;
  // Only the start can be shown, so only the start is cleaned and measured:
  // a message of many megabytes costs no more than a short one. Every cell
  // takes at least one byte, and few characters take more than a handful.
  constexpr size_t kMaxBytes = 16 * 1024;
  std::string_view head = s.substr(0, kMaxBytes);
  while (head.size() < s.size() && !head.empty() && (static_cast<unsigned char>(s[head.size()]) & 0xC0) == 0x80)
    head.remove_suffix(1);  // end on a whole character
  std::string clean = SanitizeLine(head);
  if (head.size() == s.size() && CutToWidth(clean, kMax).size() == clean.size())
    return clean;
  return std::string(CutToWidth(clean, kMax - 1)) + "…";
}

Error refusal(ServerError e) {
  std::string text = userText(e.Text());
  return Error(std::move(text), std::make_shared<ServerError>(std::move(e)));
}

std::string lowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

// ---- libcurl ----

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string* body;
  size_t max;
  bool tooLarge = false;
};

size_t onWrite(char* data, size_t size, size_t n, void* arg) {
  auto* s = static_cast<Sink*>(arg);
  size_t len = size * n;
  if (s->body->size() + len > s->max) {
    s->tooLarge = true;
    return 0;  // ends the transfer with a write error
  }
  s->body->append(data, len);
  return len;
}

struct FileSource {
  FILE* f = nullptr;
  int err = 0;
};

size_t onRead(char* buf, size_t size, size_t n, void* arg) {
  auto* s = static_cast<FileSource*>(arg);
  size_t got = std::fread(buf, 1, size * n, s->f);
  if (got == 0 && std::ferror(s->f)) {
    s->err = errno ? errno : EIO;
    return CURL_READFUNC_ABORT;
  }
  return got;
}

int onSeek(void* arg, curl_off_t offset, int origin) {
  auto* s = static_cast<FileSource*>(arg);
  return fseeko(s->f, offset, origin) == 0 ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

// The innermost cause of a libcurl failure in a few words. A certificate
// problem keeps the word "certificate" so that it can be recognised.
std::string describe(CURLcode code, const char* errbuf, long osErrno) {
  std::string detail = errbuf;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: return "no such host";
    case CURLE_COULDNT_RESOLVE_PROXY: return "no such proxy host";
    case CURLE_COULDNT_CONNECT:
      if (osErrno == ECONNREFUSED) return "connection refused";
      if (osErrno == ENETUNREACH) return "network is unreachable";
      if (osErrno == EHOSTUNREACH) return "no route to host";
      return "cannot connect";
    case CURLE_OPERATION_TIMEDOUT: return "timed out";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      if (detail.find("certificate") != std::string::npos) return detail;
      return "certificate not trusted";
    case CURLE_SSL_CONNECT_ERROR:
      if (detail.find("certificate") != std::string::npos) return detail;
      return "TLS handshake failed";
    case CURLE_GOT_NOTHING: return "empty reply";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: return osErrno == ECONNRESET ? "connection reset" : "connection lost";
    case CURLE_PARTIAL_FILE: return "answer cut short";
    case CURLE_UNSUPPORTED_PROTOCOL: return "unsupported protocol";
    case CURLE_URL_MALFORMAT: return "invalid address";
    case CURLE_WEIRD_SERVER_REPLY: return "not an HTTP answer";
    case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
    default: return lowerFirst(curl_easy_strerror(code));
  }
}

std::string osMessage(int err) { return lowerFirst(std::generic_category().message(err)); }

// Texts from outside may hold invalid UTF-8, which the JSON reader refuses
// outright; like other readers of this protocol we take such bytes as U+FFFD.
std::string_view validUTF8(std::string_view s, std::string& repaired) {
  size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    size_t at = i;
    char32_t r = DecodeRune(s, i);
    if (r == 0xFFFD && i - at == 1) {
      repaired.assign(s.substr(0, at));
      for (size_t j = at; j < s.size();) AppendRune(repaired, DecodeRune(s, j));
      return repaired;
    }
  }
  return s;
}

}  // namespace

std::string ServerError::Text() const {
  if (!Message.empty()) return Message;
  return fmt::format("server error {}", Status);
}

std::string shortError(std::string_view failure) {
  size_t at = failure.rfind(": ");
  if (at == std::string_view::npos) return std::string(failure);
  return std::string(failure.substr(at + 2));
}

Error reachError(std::string_view base, std::string_view failure) {
  if (failure.find("certificate") != std::string_view::npos) {
    if (version::Dev())
      return Error(fmt::format(
          "cannot reach {} ({}) : its HTTPS is not set up yet. In development : /set server {}",
          base, shortError(failure), version::DefaultServer()));
    return Error(fmt::format("cannot reach {} securely : try again in a moment", base));
  }
  return Error(fmt::format("cannot reach {} ({})", base, shortError(failure)));
}

std::string QueryEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (std::isalnum(c) && c < 0x80) out += static_cast<char>(c);
    else if (c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string PathEscape(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    // Kept in a segment: unreserved characters and "$&+:=@"; "/", ";", ","
    // and "?" are escaped with everything else.
    bool keep = (std::isalnum(c) && c < 0x80) ||
                (c != 0 && std::string_view("-_.~$&+:=@").find(static_cast<char>(c)) !=
                               std::string_view::npos);
    if (keep) out += static_cast<char>(c);
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// libcurl is opened and set up by the first request (Perform), so runs that
// ask the server nothing never load it.
Client::Client(std::string base, std::string token) : Base(std::move(base)), Token(std::move(token)) {}

std::string Client::UserAgent() {
  return fmt::format("quoll/{} ({}/{})", version::Version(), kOS, kArch);
}

std::string Client::URL(std::string_view path) const {
  if (StartsWith(path, "http://") || StartsWith(path, "https://")) return std::string(path);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(version::ServerAddress(Base)) + "/" + std::string(path);
}

namespace detail {

namespace {

using Headers = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void addHeader(Headers& h, const std::string& line) {
  curl_slist* grown = curl_slist_append(h.get(), line.c_str());
  if (grown) {
    h.release();
    h.reset(grown);
  }
}

// The multipart form of an upload, reading the file as libcurl sends it.
struct Upload {
  std::unique_ptr<FILE, decltype(&std::fclose)> file{nullptr, std::fclose};
  std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime{nullptr, curl_mime_free};
  FileSource source;

  // Opens the file before any request is made: a file that cannot be read
  // fails here.
  Status open(CURL* c, const Request& r) {
    file.reset(std::fopen(r.file->c_str(), "rb"));
    struct stat st {};
    if (!file || fstat(fileno(file.get()), &st) != 0)
      return Error(fmt::format("cannot read {} ({})", r.file->string(), osMessage(errno)));
    if (!S_ISREG(st.st_mode))
      return Error(fmt::format("cannot read {} (not a regular file)", r.file->string()));
    source.f = file.get();
    mime.reset(curl_mime_init(c));
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "file");
    curl_mime_filename(part, r.file->filename().string().c_str());
    curl_mime_type(part, "application/octet-stream");
    curl_mime_data_cb(part, static_cast<curl_off_t>(st.st_size), onRead, onSeek, nullptr, &source);
    if (!r.alt.empty()) {
      part = curl_mime_addpart(mime.get());
      curl_mime_name(part, "alt");
      curl_mime_data(part, r.alt.data(), r.alt.size());
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    return Ok();
  }
};

void setBody(CURL* c, const Request& r, Headers& headers) {
  // libcurl would otherwise add a form content type to every POST.
  addHeader(headers, r.contentType.empty() ? std::string("Content-Type:")
                                           : "Content-Type: " + r.contentType);
  if (r.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "POST" || !r.body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.data());
  }
  if (r.method != "GET" && r.method != "POST")
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
}

}  // namespace

Transfer Perform(const Request& r) {
  globalInit();
  Transfer t;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) {
    t.failure = "cannot start a request";
    return t;
  }
  CURL* c = h.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  Sink sink{&t.body, r.maxBody};

  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Names and fingerprints are escaped into path segments; ".." must stay a
  // name and not climb to another endpoint.
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl takes 0 as "no limit"; every request here has one.
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(r.timeout.count())));
  std::string agent = Client::UserAgent();
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onWrite);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (r.followRedirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  }

  Headers headers(nullptr, curl_slist_free_all);
  addHeader(headers, r.acceptJSON ? "Accept: application/json" : "Accept:");  // not libcurl's */*
  if (!r.token.empty()) {
    // The token comes from the server's answer: no line break may smuggle
    // another header in.
    std::string token;
    for (char ch : r.token)
      if (static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f) token += ch;
    addHeader(headers, "Authorization: Bearer " + token);
  }
  addHeader(headers, "Expect:");  // no 100-continue round trip before large bodies

  Upload upload;
  if (r.file) {
    if (Status s = upload.open(c, r)) {
      t.local = *s;
      return t;
    }
  } else {
    setBody(c, r, headers);
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  CURLcode code = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  t.status = status;
  if (code == CURLE_OK) return t;

  if (upload.source.err != 0) {
    t.local = Error(fmt::format("cannot read {} ({})", r.file->string(), osMessage(upload.source.err)));
  } else if (sink.tooLarge) {
    t.local = Error(r.maxBody == kMaxJSONAnswer
                        ? "the answer from the server is too large (over 32 MiB)"
                        : fmt::format("the file is too large (over {} MiB)", r.maxBody >> 20));
  } else {
    long osErrno = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
    t.failure = describe(code, errbuf, osErrno);
  }
  return t;
}

std::string WithQuery(std::string_view path, const Query& query) {
  std::string full(path);
  char sep = '?';
  for (const auto& [k, v] : query) {  // a std::map iterates in key order
    full += sep;
    sep = '&';
    full += QueryEscape(k) + "=" + QueryEscape(v);
  }
  return full;
}

Error Unexpected(int64_t status) {
  return Error(fmt::format("unexpected answer from the server (HTTP {})", status));
}

namespace {

// The transport failure of a JSON or byte-level call, as the user reads it.
Error transportError(const Client& c, const Transfer& t, bool reach) {
  if (t.local) return *t.local;
  if (t.status == 0 && reach) return reachError(c.Base, *t.failure);
  if (t.status == 0) return Error(fmt::format("cannot reach {} ({})", c.Base, shortError(*t.failure)));
  return Error(fmt::format("cannot read the answer from {} ({})", c.Base, shortError(*t.failure)));
}

// The answer body as a JSON object, or none when it is anything else.
std::optional<json> parseObject(std::string_view body) {
  std::string repaired;
  json j = json::parse(validUTF8(body, repaired), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

// The code and message of a refusal; keys of another type are ignored.
void readRefusal(const json& j, ServerError& e) {
  if (auto it = j.find("error"); it != j.end() && it->is_string()) e.Code = it->get<std::string>();
  if (auto it = j.find("message"); it != j.end() && it->is_string())
    e.Message = it->get<std::string>();
}

}  // namespace

Result<Answer> Call(const Client& c, Request r, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  r.url = c.URL("/api/" + std::string(path));
  r.acceptJSON = true;
  r.token = c.Token;
  r.maxBody = kMaxJSONAnswer;
  Transfer t = Perform(r);
  if (t.failure || t.local) return transportError(c, t, true);
  return Answer{t.status, std::move(t.body)};
}

Result<json> Interpret(const Answer& a) {
  std::optional<json> j = parseObject(a.body);
  if (!j) {
    ServerError e;
    e.Status = a.status;
    e.Message = Unexpected(a.status).text;
    return refusal(std::move(e));
  }
  auto ok = j->find("ok");
  if (ok != j->end() && ok->is_boolean() && ok->get<bool>()) return std::move(*j);

  ServerError e;
  e.Status = a.status;
  readRefusal(*j, e);
  e.Extra = std::move(*j);
  return refusal(std::move(e));
}

Result<std::string> Raw(const Client& c, Request r, std::string_view path) {
  r.url = c.URL(path);
  r.maxBody = kMaxDownload;
  // The session goes only to the configured server.
  if (StartsWith(r.url, c.URL(""))) r.token = c.Token;
  Transfer t = Perform(r);
  if (t.failure || t.local) return transportError(c, t, false);
  if (t.status == 200) return std::move(t.body);

  ServerError e;
  e.Status = t.status;
  if (auto j = parseObject(t.body)) {
    readRefusal(*j, e);
  }
  return refusal(std::move(e));
}

}  // namespace detail

namespace detail {

Result<json> Do(const Client& c, std::string_view method, std::string_view path, std::string body,
                std::string_view contentType) {
  Request r;
  r.method = std::string(method);
  r.body = std::move(body);
  r.contentType = std::string(contentType);
  r.timeout = c.Timeouts.Request;
  auto a = Call(c, std::move(r), path);
  if (!a) return a.error();
  return Interpret(*a);
}

Result<json> Get(const Client& c, std::string_view path, const Query& query) {
  return Do(c, "GET", WithQuery(path, query), {}, {});
}

Result<json> Send(const Client& c, std::string_view method, std::string_view path, const std::optional<json>& body) {
  std::string text;
  if (body) text = body->dump(-1, ' ', false, json::error_handler_t::replace);
  return Do(c, method, path, std::move(text), "application/json");
}

Result<std::string> Bytes(const Client& c, std::string_view method, std::string_view path) {
  Request r;
  r.method = std::string(method);
  r.timeout = c.Timeouts.Request;
  return Raw(c, std::move(r), path);
}

}  // namespace detail

Result<std::string> Client::Download(std::string_view address) const {
  detail::Request r;
  r.url = URL(address);
  r.timeout = Timeouts.Request;
  r.maxBody = kMaxDownload;
  r.followRedirects = true;  // media may live elsewhere; no session is sent
  detail::Transfer t = detail::Perform(r);
  if (t.local) return *t.local;
  if (t.failure) return Error(fmt::format("cannot download the media ({})", shortError(*t.failure)));
  if (t.status != 200) return Error(fmt::format("media unavailable (HTTP {})", t.status));
  return std::move(t.body);
}

}  // namespace quoll::api
