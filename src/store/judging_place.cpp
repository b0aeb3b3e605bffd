/*
 * Turns the written setting into a place and a place back into its word, with one spelling of
 * "server" for both directions.
 */
#include "store/judging_place.h"

#include "util/text_util.h"

namespace telvane::store {

JudgingPlace judging_place_of_setting(std::string_view written, bool ai_key_given) {
  const std::string word = util::lower_ascii(util::trim(written));
  if (word.empty()) return ai_key_given ? JudgingPlace::local : JudgingPlace::server;
  // The key no longer counts here: " Server" becomes "server" and matches, while "sever" gives
  // local even without a key.
  return word == judging_place_word(JudgingPlace::server) ? JudgingPlace::server : JudgingPlace::local;
}

std::string_view judging_place_word(JudgingPlace place) noexcept {
  return place == JudgingPlace::server ? "server" : "local";
}

}  // namespace telvane::store
