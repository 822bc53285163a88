// Key pairs with known values for the tests of this module: the X25519 keys
// of RFC 7748 section 6.1.
#pragma once

#include <filesystem>
#include <string>

#include "base/testing.h"
#include "e2e/e2e.h"

namespace quoll::e2e::testing {

inline constexpr const char* kAlicePublic = "hSDwCYkwp1R0i33ctD73Wg2/Og0mOBr066SpjqqbTmo=";
inline constexpr const char* kAlicePrivate = "dwdtCnMYpX08FsFyUbJmRd9ML4frwJkqsXf7pR25LCo=";
inline constexpr const char* kBobPublic = "3p7bfXt9wbTTW2HC7OQ1Nz+DQ8hbeGdNrfx+FG+IK08=";
inline constexpr const char* kBobPrivate = "XasIfmJKikt54X+Lg4AO5m87sSkmGLb9HC+LJ/+I4Os=";

KeyPair Pair(const char* publicB64, const char* privateB64);
// A new random pair that is not saved anywhere.
KeyPair Fresh();

using quoll::testing::TempDir;

}  // namespace quoll::e2e::testing
