#include "pipeline/address_cleaning.h"

#include <string>
#include <string_view>

#include "pipeline/city_text.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace pipeline {

namespace {

using platform::at;
using platform::exact_eq;
using platform::len;
using platform::lower;
using platform::ltrim;
using platform::plain_eq;
using platform::plain_lt;
using platform::plain_ne;
using platform::rat;
using platform::substr;
using platform::trim;
using platform::upper;
using platform::val;

// The rules read and write the fields of a Place resolved once on temp2. Every read is the field
// at its full width, so a search for a blank finds the first filling blank when the text has
// none of its own.

// The text after the first blank; a text without any blank stays whole.
std::string after_first_blank(std::string_view text) { return substr(text, at(" ", text) + 1); }

// A postal code in front: the first or the third character is a digit from 1 to 9.
bool digit_condition(const Place& a) {
  return val(substr(a.city.view(), 1, 1)) > 0 || val(substr(a.city.view(), 3, 1)) > 0;
}

void digit_rule(const Place& a) {
  a.city.put(after_first_blank(a.city.view()));
  // Dutch and Swedish codes have a second part ("1234 AB", "123 45").
  if (plain_eq(trim(a.cc.view()), "NL") || plain_eq(trim(a.cc.view()), "SE")) {
    a.city.put(ltrim(after_first_blank(a.city.view())));
  }
}

// A country prefix in front ("D-01067", "SE-123").
bool hyphen_condition(const Place& a) {
  return plain_eq(substr(a.city.view(), 2, 1), "-") || plain_eq(substr(a.city.view(), 3, 1), "-");
}

// Unlike the digit rule's, the second cut keeps a leading blank where two blanks stood in a row;
// the second-word number rule sees it.
void hyphen_rule(const Place& a) {
  a.city.put(after_first_blank(a.city.view()));
  if (plain_eq(trim(a.cc.view()), "SE") || plain_eq(trim(a.cc.view()), "NL")) {
    a.city.put(after_first_blank(a.city.view()));
  }
}

// A US state written into the city ("Springfield, IL") moves to a blank state; the state is
// taken before the city is cut.
void us_state_rule(const Place& a) {
  if (plain_lt(trim(a.state.view()), " ") && at(",", a.city.view()) > 0) {
    a.state.put(substr(a.city.view(), at(",", a.city.view()) + 1, 3));
    a.city.put(substr(a.city.view(), 1, at(",", a.city.view()) - 1));
  }
  a.state.put(substr(upper(ltrim(a.state.view())), 1, 2));
}

// Tests the three characters before the last one, so a number of two digits at the end is left
// to the second-word number rule.
void trailing_number_rule(const Place& a) {
  std::string vtest = trim(a.city.view());
  vtest = substr(vtest, len(vtest) - 3, 3);
  if (val(vtest) > 0) {
    const std::string vcity = substr(trim(a.city.view()), 1, rat(" ", trim(a.city.view())));
    a.city.put(vcity);
  }
}

void second_word_number_rule(const Place& a) {
  std::string vtest = trim(a.city.view());
  vtest = substr(vtest, at(" ", vtest) + 1);
  if (val(vtest) > 0) a.city.put(substr(a.city.view(), 1, at(" ", a.city.view())));
}

// The rules of one record: at most one of the first three, then both number rules, each on the
// city that the rules before it left.
void clean_record(const Place& a) {
  if (digit_condition(a)) {
    digit_rule(a);
  } else if (hyphen_condition(a)) {
    hyphen_rule(a);
  } else if (exact_eq(trim(a.cc.view()), "US")) {
    us_state_rule(a);
  }
  trailing_number_rule(a);
  second_word_number_rule(a);
}

}  // namespace

void make_temp2() {
  platform::DbSelectArea(1);
  platform::DbUseArea("words");
  platform::DbSelectArea(2);
  platform::DbUseArea("inv");
  platform::ferase("temp2.dbf");
  platform::dbcopy("temp2");
  platform::DbUseArea("temp2");

  const Place address;

  // The "NULL" pass: rows whose city or country is marked "NULL" are no addresses.
  platform::dbeval([] { platform::dbdelete(); },
                   [&] {
                     return at("NULL", address.city.view()) > 0 ||
                            at("NULL", address.country.view()) > 0;
                   });
  platform::dbpack();
  platform::dbgotop();

  // The "XX" pass: every code that does not begin with "US" (an empty one too).
  platform::dbeval([&] { address.state.put("XX"); },
                   [&] { return plain_ne(trim(address.cc.view()), "US"); });

  platform::dbgotop();
  while (!platform::eof()) {
    clean_record(address);
    platform::DbSkip();
  }

  platform::dbeval([&] { address.city.put(ltrim(address.city.view())); });

  // The case pass: the first character keeps its case; bytes above 127 stay as they are.
  platform::dbeval([&] {
    address.city.put(substr(address.city.view(), 1, 1) + lower(substr(address.city.view(), 2)));
  });
}

}  // namespace pipeline
