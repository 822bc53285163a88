// Drafts kept on the server sealed for every device of the account, so that
// the server never reads them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "api/records.h"
#include "base/result.h"
#include "device/device.h"

namespace quoll::app {

// The text sealed from this device for every device that is not revoked and
// has a usable box key, by fingerprint.
Result<std::map<std::string, api::DraftBox>> sealFor(const device::Keys& keys,
                                                     const std::vector<api::Device>& devices,
                                                     std::string_view text);

// The text of a draft as this device opens it.
Result<std::string> openDraft(const device::Keys& keys, const std::vector<api::Device>& devices,
                              const api::Draft& draft);

}  // namespace quoll::app
