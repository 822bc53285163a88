// Helpers of the tests of profiles, people lists and notifications: records
// from their JSON form, and output read without its colours.
#pragma once

#include <re2/re2.h>

#include <string>
#include <vector>

#include "app/view_testing.h"

namespace quoll::app::testing {

// Output without its colour and emphasis sequences.
inline std::string plain(std::string s) {
  RE2::GlobalReplace(&s, R"(\x1b\[[0-9;]*m)", "");
  return s;
}

template <class T>
T decode(const std::string& json) {
  T v;
  EXPECT_TRUE(api::Decode(api::json::parse(json), v)) << json;
  return v;
}

// A print test that reads its lines without colours.
class PlainTest : public PrintTest {
 protected:
  std::vector<std::string> plainLines() const {
    std::vector<std::string> got;
    for (const std::string& l : lines()) got.push_back(plain(l));
    return got;
  }
};

}  // namespace quoll::app::testing
