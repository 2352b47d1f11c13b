/*
 * Joins an address's trimmed city, state and country into its City text, and puts the state after
 * the city only when names_state accepts the country code and state.
 */
#include "pipeline/city_text.h"

#include "platform/text.h"

namespace pipeline {

bool names_state(std::string_view cc, std::string_view state) {
  return platform::exact_eq(platform::trim(cc), "US") &&
         platform::plain_gt(platform::trim(state), " ");
}

std::string city_text(std::string_view city, std::string_view state, std::string_view cc,
                      std::string_view country) {
  std::string text = platform::trim(city);
  if (names_state(cc, state)) {
    text += ' ';
    text += platform::trim(state);
  }
  text += ", ";
  text += platform::trim(country);
  return text;
}

}  // namespace pipeline
