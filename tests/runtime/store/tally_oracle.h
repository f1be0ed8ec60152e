/*
 * Walks FINDS once in record number order, adding each record to one ordered map per tally
 * definition, then reads the kept rows of each tally into a map of the same shape and compares the
 * two. A key is a number and a lowercased text, one of them left at its default, so groups of
 * every kind compare alike. The walk uses the caller's own FINDS and FIN and moves their position.
 */
#pragma once
// The kept tallies against a GROUP BY done here from the records themselves: empty when
// every tally of FINDS.DAT equals it, else the first difference.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "data/app_context.h"
#include "runtime/value/date.h"

namespace dt::testing {

inline std::string tally_difference(AppContext& c) {
  const FileDef& def = FINDS_DAT;
  using Key = std::pair<std::int64_t, std::string>;
  using Figures = std::vector<std::int64_t>;  // count, then the kept sums
  std::vector<std::map<Key, Figures>> want(def.tallies.size());
  // Folds A to Z only: bytes above 127 stay as they are, so texts that differ in an accented
  // capital make two groups.
  auto lower = [](std::string s) {
    for (char& ch : s)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    return s;
  };
  auto key_of = [&](const TallyDef& t, const FieldValue& v) -> Key {
    const FieldDef& f = def.fields[static_cast<std::size_t>(t.field)];
    switch (t.group) {
      case TallyGroup::Field: return f.type == FieldType::String ? Key{0, lower(v.text)} : Key{v.num, ""};
      case TallyGroup::Month: {
        // Days outside this range share group 0 and are turned away before the narrowing cast;
        // within it, 5 May 2001 gives 200105, which sorts by date.
        if (v.num < -657432 || v.num > 2994626) return {0, ""};
        const CivilDate d = civil_from_day(static_cast<std::int32_t>(v.num));
        return {d.year * 100 + d.month, ""};
      }
      case TallyGroup::Band: {
        // The limits run 100, 1000, 10000, 100000: 99 gives band 0, 100 gives 1, 99999 gives 3 and
        // 100000 gives 4.
        std::int64_t limit = 100;
        for (int b = 0; b < 4; ++b, limit *= 10)
          if (v.num < limit) return {b, ""};
        return {4, ""};
      }
    }
    return {};
  };
  c.FINDS.set_by_number();
  for (;;) {
    c.FINDS.next();
    if (c.store.errorcode() != 0) break;
    const Row r = row_from_buffer(def, &c.FIN);
    for (std::size_t t = 0; t < def.tallies.size(); ++t) {
      Figures& fig = want[t][key_of(def.tallies[t], r[static_cast<std::size_t>(def.tallies[t].field)])];
      fig.resize(1 + def.kept_sums.size(), 0);
      fig[0] += 1;
      for (std::size_t k = 0; k < def.kept_sums.size(); ++k)
        fig[k + 1] += r[static_cast<std::size_t>(def.kept_sums[k])].num;
    }
  }
  c.FINDS.end_pass();
  for (std::size_t t = 0; t < def.tallies.size(); ++t) {
    const TallyDef& td = def.tallies[t];
    const std::vector<TallyRow> rows = c.FINDS.tally(td.name);
    std::ostringstream out;
    if (c.store.errorcode() != 0) {
      out << td.name << ": read gives " << c.store.errorcode() << " " << c.store.error();
      return out.str();
    }
    std::map<Key, Figures> got;
    Key last{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const FieldDef& f = def.fields[static_cast<std::size_t>(td.field)];
      const bool text = td.group == TallyGroup::Field && f.type == FieldType::String;
      const Key k = text ? Key{0, lower(rows[i].group.text)} : Key{rows[i].group.num, ""};
      // Strictly ascending keys also catch one group kept as two rows, such as Creek and CREEK.
      // The first row is exempt, as last is still the default key.
      if (i > 0 && !(last < k)) {
        out << td.name << ": groups out of order at " << k.first << " '" << k.second << "'";
        return out.str();
      }
      last = k;
      Figures fig{rows[i].count};
      fig.insert(fig.end(), rows[i].sums.begin(), rows[i].sums.end());
      got[k] = fig;
    }
    if (got != want[t]) {
      out << td.name << ": kept " << got.size() << " groups, the records make " << want[t].size();
      for (const auto& [k, fig] : want[t]) {
        auto it = got.find(k);
        if (it == got.end() || it->second != fig) {
          out << "; first differing group " << k.first << " '" << k.second << "' count " << fig[0] << " kept "
              << (it == got.end() ? -1 : it->second[0]);
          break;
        }
      }
      // The loop above visits only groups the records make, so a surplus kept group shows in the
      // sizes alone.
      if (got.size() > want[t].size()) out << " (a group left behind)";
      return out.str();
    }
  }
  return {};
}

}  // namespace dt::testing
