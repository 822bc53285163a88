/*
 * Reports the build's version and server addresses from build-time macros; a version ending in
 * "-dev" makes the default server the development one, and addresses lose trailing slashes.
 */
#include "version/version.h"

namespace quoll::version {

std::string_view Version() { return QUOLL_FULL_VERSION; }

bool Dev() {
  std::string_view v = Version();
  return v.size() >= 4 && v.substr(v.size() - 4) == "-dev";
}

std::string_view PublicServer() { return QUOLL_PUBLIC_SERVER; }

std::string_view DefaultServer() { return Dev() ? QUOLL_DEV_SERVER : QUOLL_PUBLIC_SERVER; }

std::string_view ServerAddress(std::string_view address) {
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return address;
}

}  // namespace quoll::version
