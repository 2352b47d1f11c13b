#include "pipeline/city_counts.h"

#include <optional>
#include <string>
#include <vector>

#include "pipeline/city_text.h"
#include "pipeline/run.h"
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
void blank_foreign_states() {
  const platform::Field state("state");
  const platform::Field cc("cc");
  std::vector<long> foreign;
  platform::dbeval([&foreign] { foreign.push_back(platform::recno()); },
                   [&state, &cc] {
                     return platform::plain_ne(platform::trim(cc.view()), "US") &&
                            platform::plain_gt(platform::trim(state.view()), " ");
                   });
  for (long vrecno : foreign) {
    platform::dbgoto(vrecno);
    state.put("  ");
  }
}

}  // namespace

void count_addresses() {
  close_all();

  platform::DbSelectArea(2);
  platform::DbUseArea("temp2");
  const platform::Field patnr("patnr");
  const platform::Field city("city");
  const platform::Field state("state");
  const platform::Field cc("cc");
  const platform::Field country("country");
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
    const std::string vcity = city_text(city.view(), state.view(), cc.view(), country.view());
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
  close_all();

  platform::DbSelectArea(1);
  platform::DbUseArea("ti");
  const platform::Field ti_id("id");

  platform::DbSelectArea(2);
  platform::DbUseArea("temp2");
  const platform::Field id("id");
  const platform::Field city("city");
  const platform::Field state("state");
  const platform::Field cc("cc");
  const platform::Field country("country");
  platform::dbcreateindex("nr", "id +city +state +country", {id, city, state, country});

  platform::DbSelectArea(3);
  platform::DbUseArea("words");
  const platform::Field word("word");
  const platform::Field patcount("patcount");
  index_words(word);

  platform::DbSelectArea(1);
  while (!platform::eof()) {
    const std::string vnr = ti_id.text();

    platform::DbSelectArea(2);
    platform::dbseek(vnr);
    // One count per distinct city, state and country among the application's addresses.
    while (!platform::eof() && platform::exact_eq(id.view(), vnr)) {
      const std::string vstate = state.text();
      const std::string vcity = city.text();
      const std::string vcountry = country.text();
      const std::string vcity2 = city_text(city.view(), state.view(), cc.view(), country.view());

      platform::DbSelectArea(3);
      if (platform::dbseek(vcity2)) patcount.put(patcount.num() + 1);

      platform::DbSelectArea(2);
      while (!platform::eof() && platform::exact_eq(id.view(), vnr) &&
             platform::exact_eq(city.view(), vcity) && platform::exact_eq(state.view(), vstate) &&
             platform::exact_eq(country.view(), vcountry)) {
        platform::DbSkip(1);
      }
    }

    platform::DbSelectArea(1);
    platform::DbSkip(1);
  }

  platform::DbSelectArea(2);
  blank_foreign_states();
}

}  // namespace pipeline
