// The version of this build and its default server address.
#pragma once

#include <string_view>

namespace quoll::version {

// "0.1.0", or "0.1.0-dev" in a development build.
std::string_view Version();
// True in a development build (the version ends in "-dev").
bool Dev();
// The public server's address, fixed at build time.
std::string_view PublicServer();
// The server a fresh configuration uses: the public one, or the local
// development server in a development build.
std::string_view DefaultServer();
// A server address as the configuration keeps it and the client joins paths
// to: without its trailing "/" characters.
std::string_view ServerAddress(std::string_view address);

}  // namespace quoll::version
