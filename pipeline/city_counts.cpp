#include "pipeline/city_counts.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/city_text.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace pipeline {

namespace {

void index_words(const platform::Field& word) {
  platform::dbcreateindex("word", "word", {word});
}

// Every address whose code does not begin with "US" loses its state. The states are blanked
// after the walk that finds them: blanking moves a record back in the order being walked, and a
// walk that went on from there would meet the records in between again.
void blank_foreign_states(const Place& place) {
  std::vector<long> foreign;
  platform::dbeval([&foreign] { foreign.push_back(platform::recno()); },
                   [&place] {
                     return platform::plain_ne(platform::trim(place.cc.view()), "US") &&
                            platform::plain_gt(platform::trim(place.state.view()), " ");
                   });
  for (long vrecno : foreign) {
    platform::dbgoto(vrecno);
    place.state.put("  ");
  }
}

// Appends the words record of each group among the addresses with the id `vnr`, in the order
// of "nr": a group is a run of one city, state and country, and its first address gives the
// City text sought in words. A group whose City text has no line adds nothing and is left out.
void append_group_lines(std::string_view vnr, const platform::Field& id, const Place& place,
                        std::vector<uint32_t>& lines) {
  platform::DbSelectArea(2);
  platform::dbseek(vnr);
  while (!platform::eof() && platform::exact_eq(id.view(), vnr)) {
    const std::string vstate = place.state.text();
    const std::string vcity = place.city.text();
    const std::string vcountry = place.country.text();
    const std::string vcity2 = place.text();

    platform::DbSelectArea(3);
    if (platform::dbseek(vcity2)) lines.push_back(static_cast<uint32_t>(platform::recno()));

    platform::DbSelectArea(2);
    while (!platform::eof() && platform::exact_eq(id.view(), vnr) &&
           platform::exact_eq(place.city.view(), vcity) &&
           platform::exact_eq(place.state.view(), vstate) &&
           platform::exact_eq(place.country.view(), vcountry)) {
      platform::DbSkip(1);
    }
  }
}

// The ids of ti, each distinct one once, with the words records that its addresses reach. One
// id, a blank one above all, can stand in thousands of ti records (a file of empty lines gives
// millions): its addresses are walked once for all of them, not again for each.
class IdLines {
 public:
  // Reads the id of every ti record (area 1, in record order); then walks the groups of each
  // distinct id in temp2 (area 2), seeking their lines in words (area 3).
  IdLines(const platform::Field& ti_id, const platform::Field& address_id, const Place& place);

  size_t ids() const { return records_.size(); }
  // How many ti records hold distinct id k, and the words records of its groups.
  long records(size_t k) const { return records_[k]; }
  std::span<const uint32_t> lines(size_t k) const {
    return std::span(lines_).subspan(first_line_[k], first_line_[k + 1] - first_line_[k]);
  }
  // The distinct id of ti record n.
  size_t id_of(long n) const { return id_of_[static_cast<size_t>(n - 1)]; }

 private:
  // Finds the distinct ids and the ti records of each; returns one record of each id.
  std::vector<uint32_t> tell_ids_apart(const platform::Field& ti_id);

  // Record numbers and counts of records take 32 bits, as in the index files.
  std::vector<uint32_t> records_;
  std::vector<uint32_t> id_of_;
  std::vector<uint32_t> lines_;  // those of id 0, then those of id 1, ...
  std::vector<uint32_t> first_line_{0};
};

IdLines::IdLines(const platform::Field& ti_id, const platform::Field& address_id,
                 const Place& place) {
  const std::vector<uint32_t> holders = tell_ids_apart(ti_id);
  platform::DbSelectArea(2);
  lines_.reserve(static_cast<size_t>(platform::lastrec()));  // at most one group per address
  for (uint32_t record : holders) {
    platform::DbSelectArea(1);
    platform::dbgoto(record);
    append_group_lines(ti_id.text(), address_id, place, lines_);
    first_line_.push_back(static_cast<uint32_t>(lines_.size()));
  }
}

std::vector<uint32_t> IdLines::tell_ids_apart(const platform::Field& ti_id) {
  platform::DbSelectArea(1);
  const size_t count = static_cast<size_t>(platform::lastrec());
  const size_t width = static_cast<size_t>(ti_id.width());
  std::string all;  // the id of record n at (n - 1) * width
  all.reserve(count * width);
  for (platform::dbgotop(); !platform::eof(); platform::DbSkip(1)) all += ti_id.view();
  auto id = [&all, width](uint32_t n) {
    return std::string_view(all).substr((n - 1) * width, width);
  };

  // Ordered by id, the records of one id stand together.
  std::vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 1u);
  std::sort(order.begin(), order.end(), [&id](uint32_t a, uint32_t b) { return id(a) < id(b); });
  std::vector<uint32_t> holders;
  id_of_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (i == 0 || id(order[i]) != id(order[i - 1])) {
      holders.push_back(order[i]);
      records_.push_back(0);
    }
    id_of_[order[i] - 1] = static_cast<uint32_t>(records_.size() - 1);
    ++records_.back();
  }
  return holders;
}

// Whether every words record (area 3, current) can take its additions of 1 without an
// overflow: the values on the way need no more room than the first and the last.
bool all_fit(const platform::Field& count, const std::vector<long>& added) {
  for (size_t line = 1; line < added.size(); ++line) {
    if (added[line] == 0) continue;
    platform::dbgoto(static_cast<long>(line));
    if (!count.fits(count.num() + 1) || !count.fits(count.num() + static_cast<double>(added[line])))
      return false;
  }
  return true;
}

// Additions of 1 that all fit leave their sum: one write per record stores it.
void add_at_once(const platform::Field& count, const std::vector<long>& added) {
  for (size_t line = 1; line < added.size(); ++line) {
    if (added[line] == 0) continue;
    platform::dbgoto(static_cast<long>(line));
    count.put(count.num() + static_cast<double>(added[line]));
  }
}

// An addition that overflows is reported and not stored, and the user may end the run at any
// report: then the additions are made one at a time, in the order of ti and of each id's
// groups, so that each report comes where it would and finds the table as it would.
void add_one_by_one(const IdLines& id_lines, const platform::Field& count,
                    platform::Here where = platform::Here::current()) {
  platform::DbSelectArea(1);
  platform::dbgotop();
  while (!platform::eof()) {
    const std::span<const uint32_t> lines = id_lines.lines(id_lines.id_of(platform::recno()));
    platform::DbSelectArea(3);
    for (uint32_t line : lines) {
      platform::dbgoto(line);
      count.put(count.num() + 1, where);
    }
    platform::DbSelectArea(1);
    platform::DbSkip(1);
  }
}

}  // namespace

void count_addresses() {
  platform::close_all();

  platform::DbSelectArea(2);
  platform::DbUseArea("temp2");
  const platform::Field patnr("patnr");
  const Place place;
  platform::dbcreateindex("nr", "patnr", {patnr});

  platform::DbSelectArea(1);
  platform::DbUseArea("words");
  const platform::Field word("word");
  const platform::Field wordcount("wordcount");
  const platform::Field fwordcount("fwordcount");
  index_words(word);

  platform::DbSelectArea(2);
  platform::dbgotop();
  std::optional<std::string> counted_patnr;
  long n = 0;
  while (!platform::eof()) {
    const std::string vcity = place.text();
    const std::string vnr = patnr.text();
    const long vrecno = platform::recno();

    // A patent's addresses stand together in "nr": count them once, as the walk enters the
    // patent, not again for each of them (a patent can have thousands).
    if (counted_patnr != vnr) {
      platform::dbseek(vnr);
      n = 0;
      while (!platform::eof() && platform::exact_eq(patnr.view(), vnr)) {
        ++n;
        platform::DbSkip(1);
      }
      counted_patnr = vnr;
    }

    platform::DbSelectArea(1);
    if (platform::dbseek(vcity)) {
      wordcount.put(wordcount.num() + 1);
      fwordcount.put(fwordcount.num() + 1.0 / static_cast<double>(n));
    }

    platform::DbSelectArea(2);
    platform::dbgoto(vrecno);
    platform::DbSkip(1);
  }
}

void count_applications() {
  platform::close_all();

  platform::DbSelectArea(1);
  platform::DbUseArea("ti");
  const platform::Field ti_id("id");

  platform::DbSelectArea(2);
  platform::DbUseArea("temp2");
  const platform::Field address_id("id");
  const Place place;
  platform::dbcreateindex("nr", "id +city +state +country",
                          {address_id, place.city, place.state, place.country});

  platform::DbSelectArea(3);
  platform::DbUseArea("words");
  const platform::Field word("word");
  const platform::Field patcount("patcount");
  index_words(word);

  // Each ti record adds 1 to the line of every distinct city, state and country among the
  // addresses with its id. The lines of each distinct id are found once, and each line takes
  // the sum of its additions in one write, unless one of them would overflow its field.
  platform::DbSelectArea(1);
  const IdLines id_lines(ti_id, address_id, place);
  platform::DbSelectArea(3);
  std::vector<long> added(static_cast<size_t>(platform::lastrec()) + 1, 0);
  for (size_t k = 0; k < id_lines.ids(); ++k)
    for (uint32_t line : id_lines.lines(k)) added[line] += id_lines.records(k);
  if (all_fit(patcount, added)) {
    add_at_once(patcount, added);
  } else {
    add_one_by_one(id_lines, patcount);
  }

  platform::DbSelectArea(2);
  blank_foreign_states(place);
}

}  // namespace pipeline
