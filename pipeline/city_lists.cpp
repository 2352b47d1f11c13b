#include "pipeline/city_lists.h"

#include <string>

#include "pipeline/city_text.h"
#include "pipeline/text_copy.h"
#include "platform/files.h"
#include "platform/print.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace pipeline {

namespace {

// One entry per distinct city, state and country: the record with the lowest number decides
// the form of its line.
void index_city2(const Place& place) {
  platform::dbcreateindex("city2", "city +state +country",
                          {place.city, place.state, place.country});
}

void open_scratch_file() {
  platform::ferase("temp.txt");
  platform::set_alternate_file("temp.txt");
  platform::set_alternate(true);
}

void close_scratch_file() {
  platform::set_alternate(false);
  platform::set_alternate_file("");
}

// Prints the line of each listed entry of temp2 from its current place to the end; with `word`
// given, also appends the line to words (area 1).
void print_city_lines(const Place& place, const platform::Field* word) {
  while (!platform::eof()) {
    // The form with the state is decided first: a US address with a state is listed even
    // without a city.
    if (!names_state(place.cc.view(), place.state.view()) &&
        platform::plain_lt(platform::trim(place.city.view()), " ")) {
      platform::DbSkip(1);
      continue;
    }
    const std::string vcity = place.text();
    platform::qout(vcity);
    if (word != nullptr) {
      platform::DbSelectArea(1);
      platform::dbappend();
      word->put(vcity);
      platform::DbSelectArea(2);
    }
    platform::DbSkip(1);
  }
}

}  // namespace

void write_city_lists() {
  const Place place;  // temp2, current in area 2
  platform::DbSelectArea(1);
  const platform::Field word("word");
  platform::DbSelectArea(2);

  platform::set_unique(true);
  index_city2(place);

  open_scratch_file();
  platform::dbgotop();
  print_city_lines(place, &word);
  platform::qout();
  close_scratch_file();
  city_list_copy("cit_inv.txt");

  // A second build of "city2" would give the same index and file: temp2 has not changed since
  // the first, so the walk goes over that one again.
  open_scratch_file();
  platform::dbgotop();
  platform::qout("city, country");
  print_city_lines(place, nullptr);
  platform::qout();
  close_scratch_file();
  city_list_copy("cit_sci2.txt");

  platform::ordlistcle();
  platform::set_unique(false);
}

}  // namespace pipeline
