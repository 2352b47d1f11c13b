// The City text: how an address names its place, in the city lists and as the key of words.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime.h"

namespace pipeline {

// Whether an address's City text names its state: only for the code "US" exactly, and a state
// whose first byte is above a blank. Fields as stored, trailing blanks included.
bool names_state(std::string_view cc, std::string_view state);

// "city STATE, country" when the address names its state, "city, country" otherwise; each part
// without its trailing blanks, leading blanks kept.
std::string city_text(std::string_view city, std::string_view state, std::string_view cc,
                      std::string_view country);

// The fields of an address table (temp2) that make its place, in the table open in the current
// area when the Place is made.
struct Place {
  platform::Field city{"city"};
  platform::Field state{"state"};
  platform::Field cc{"cc"};
  platform::Field country{"country"};

  // The City text of the current record.
  std::string text() const {
    return city_text(city.view(), state.view(), cc.view(), country.view());
  }
};

}  // namespace pipeline
