// What every parameter block of a type table must be, whatever the kind of type: names a
// musician can write, each name and each place once, and a meaning, a unit and a range.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/param_info.h"

namespace pellowin::test {

inline bool lower_snake_case(std::string_view name) {
  if (name.empty() || name.front() < 'a' || name.front() > 'z' || name.back() == '_') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!allowed || (c == '_' && name[i + 1] == '_')) return false;
  }
  return true;
}

inline void expect_block_well_formed(std::span<const ParamInfo> block) {
  std::set<std::string_view> names;
  std::set<std::pair<ParamField, int>> places;
  for (const ParamInfo& p : block) {
    SCOPED_TRACE(std::string(p.name));
    EXPECT_TRUE(lower_snake_case(p.name));
    EXPECT_TRUE(names.insert(p.name).second) << "name given twice";
    EXPECT_TRUE(places.insert({p.field, p.index}).second) << "place given twice";
    EXPECT_FALSE(p.meaning.empty());
    EXPECT_FALSE(p.unit.empty());
    EXPECT_LT(p.low, p.high);
    EXPECT_EQ(find_param(block, p.field, p.index), &p);
  }
}

}  // namespace pellowin::test
