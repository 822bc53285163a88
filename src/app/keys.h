// The messages key of this device and the keys of correspondents: making and
// publishing the own key, setting it up after a login, fetching and pinning a
// correspondent's key, and /keys.
#pragma once

#include <string>
#include <string_view>

#include "api/records.h"
#include "base/result.h"
#include "e2e/e2e.h"

namespace quoll::app {

class App;

// This device's key pair for the configured server and user; made (and
// published) when there is none yet.
Result<e2e::KeyPair> keys(App& a);
// Makes a new key pair, writes its file and publishes its public half. The
// file stays written when the server call fails.
Result<e2e::KeyPair> newKeys(App& a);
// Sets the messages key up after a login or a registration: makes one on a
// new account, says when the server holds another device's key. Silent when
// the server cannot be asked.
void setupKeys(App& a, bool newAccount);
// A correspondent's key, checked against the pins: a key that changed since
// it was trusted is an error until /keys trust.
Result<api::KeyInfo> peer(App& a, std::string_view name);

}  // namespace quoll::app
