// The nearest names to a misspelt one, for "did you mean ...?" in compile errors.
#include "songtext/song_source_suggest.h"

#include <algorithm>

#include "effects/effect_types.h"
#include "units/unit_types.h"

namespace pellowin {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Optimal string alignment distance: insertions, deletions, changes and swaps of neighbours, case ignored.
std::size_t distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::size_t> d((n + 1) * (m + 1));
  auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return d[i * (m + 1) + j]; };
  for (std::size_t i = 0; i <= n; ++i) at(i, 0) = i;
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost});
      if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1])) {
        at(i, j) = std::min(at(i, j), at(i - 2, j - 2) + 1);
      }
    }
  }
  return at(n, m);
}

}  // namespace

std::string did_you_mean(std::string_view word, const std::vector<std::string>& names) {
  // A slip: at most a third of the word's letters, at least one; a name that starts with the word also counts.
  const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
  std::vector<std::pair<std::size_t, const std::string*>> near;
  for (const std::string& name : names) {
    std::size_t d = distance(word, name);
    if (word.size() >= 3 && name.size() > word.size() && name.compare(0, word.size(), word) == 0) d = std::min(d, allowed);
    if (d <= allowed && d > 0) near.emplace_back(d, &name);
  }
  if (near.empty()) return {};
  std::stable_sort(near.begin(), near.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::string text = " (did you mean " + *near[0].second;
  if (near.size() > 1 && near[1].first == near[0].first) text += " or " + *near[1].second;
  return text + "?)";
}

std::vector<std::string> unit_type_names() {
  std::vector<std::string> names;
  for (const UnitTypeInfo& row : unit_types()) {
    if (row.type != UnitType::Value) names.emplace_back(row.name);
  }
  return names;
}

std::vector<std::string> effect_type_names() {
  std::vector<std::string> names;
  for (const EffectTypeInfo& row : effect_types()) names.emplace_back(row.name);
  return names;
}

}  // namespace pellowin
