// How the store says no: every failure leaves the store as an Error value
// carrying a Refusal (HTTP status and a short machine code); the error's text
// is the message for the user.
#pragma once

#include <map>
#include <string>

#include "base/result.h"

namespace quoll::server::store {

struct Refusal : ErrorDetail {
  int status;
  std::string code;
  // For a failure of the server itself (status 500): what went wrong, for
  // the server's log only; the user is told to try again.
  std::string cause;
  // More keys of the answer beside "error" and "message".
  std::map<std::string, std::string> extra;
  Refusal(int s, std::string c, std::string why = {}) : status(s), code(std::move(c)), cause(std::move(why)) {}
};

Error Refuse(int status, std::string code, std::string message);
// A refusal whose answer carries more keys (text values).
Error RefuseWith(int status, std::string code, std::string message, std::map<std::string, std::string> extra);
Error Invalid(std::string message);    // 422: a value that is not allowed
Error NotFound(std::string message);   // 404
Error Forbidden(std::string message);  // 403: not the user's to change
// 500: the database or the disk failed; `cause` goes to the log.
Error Internal(std::string cause);

// The Refusal of an error; every error of the store has one.
const Refusal* RefusalOf(const Error& e);

}  // namespace quoll::server::store
