// One HTTP exchange on libcurl (internal to the api module).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "api/client.h"

namespace quoll::api::detail {

struct Request {
  std::string method = "GET";
  std::string url;
  std::string body;
  std::string contentType;  // empty: no Content-Type header
  bool acceptJSON = false;
  std::string token;  // sent as a Bearer token when not empty
  bool followRedirects = false;
  std::chrono::milliseconds timeout{60'000};
  size_t maxBody = kMaxJSONAnswer;
  // A multipart form instead of body: the file as "file", then "alt".
  std::optional<std::filesystem::path> file;
  std::string alt;
};

struct Transfer {
  int64_t status = 0;  // 0 when no answer arrived
  std::string body;
  // When the exchange failed: the cause for the user ("connection refused",
  // "timed out", a certificate problem).
  std::optional<std::string> failure;
  // A failure of our own side (the file could not be read, the answer was
  // too large): shown as it is.
  std::optional<Error> local;
};

Transfer Perform(const Request& r);

// A JSON answer as it arrived: the HTTP status and the body text.
struct Answer {
  int64_t status = 0;
  std::string body;
};

// Sends a request under "/api/"; fails only when no whole answer arrived.
Result<Answer> Call(const Client& c, Request r, std::string_view path);

// Separates success from refusal: the answer object when its "ok" is true.
Result<json> Interpret(const Answer& a);

// A byte-level call to a full path (not under "/api/"): the body of a 200
// answer; any other status is a refusal.
Result<std::string> Raw(const Client& c, Request r, std::string_view path);

// The JSON call under "/api/": the answer object when its "ok" is true. An
// empty content type sends no Content-Type header.
Result<json> Do(const Client& c, std::string_view method, std::string_view path, std::string body,
                std::string_view contentType);
// GET with the query appended (keys sorted, URL-encoded).
Result<json> Get(const Client& c, std::string_view path, const Query& query = {});
// A JSON body (when given) with Content-Type "application/json" always.
Result<json> Send(const Client& c, std::string_view method, std::string_view path,
                  const std::optional<json>& body = std::nullopt);
// Bytes from a full path (not under "/api/"), with the session when the path
// is on the configured server.
Result<std::string> Bytes(const Client& c, std::string_view method, std::string_view path);

// The path with "?" and the encoded query appended, when there is one.
std::string WithQuery(std::string_view path, const Query& query);

// "unexpected answer from the server (HTTP %d)".
Error Unexpected(int64_t status);

}  // namespace quoll::api::detail
