// This device with the server, and the signature badge of every card: which
// device of the author signed the post, and whether the text is the one it
// signed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "api/records.h"
#include "base/result.h"
#include "device/device.h"

namespace quoll::app {

class App;

// What the process remembers about devices while it runs.
struct Signing {
  // The fingerprint of this device as last registered with the server.
  std::string registered;
  // The device lists of authors, fetched once per author (a failed fetch
  // stays as an empty list).
  std::map<std::string, std::vector<api::Device>> devices;
};

// This device's keys, registered with the server once per process.
Result<device::Keys> device(App& a);

// What a signature of the post covers, with the given time and text: the
// author, the answered and quoted posts, the media hashes, the poll options.
device::Fields signedFields(const api::Post& p, int64_t signedAt, std::string text);

}  // namespace quoll::app
