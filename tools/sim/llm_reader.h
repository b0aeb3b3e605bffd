#pragma once
// The sample world's language model: a plain, deterministic reading of the judging prompt.
// It finds the items of the evidence that name the target company, takes the number standing
// nearest to the name there (never one marked as a fax or a support centre's own line), and
// grades by how many of representative, address and registration number agree. It is meant
// to be simple and predictable, so that the product's own rules are what decides.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace telvane::sim {

struct PromptTarget {
  std::string name;
  std::string ceo;  // as written in the prompt, the masked-name hint removed
  std::string address;
  std::string bizno;
};

enum class ItemKind { page, play, web, local, publicdata, failed, other };

struct PromptItem {
  ItemKind kind = ItemKind::other;
  std::string url;
  std::string title;  // page title line, when the item has one
  std::string text;   // the whole item, header included
};

struct ReadPrompt {
  PromptTarget target;
  std::vector<PromptItem> items;
};

ReadPrompt read_prompt(std::string_view user_text);

// A number written in a text, with where it stands.
struct WrittenNumber {
  std::string text;  // as written
  std::size_t pos = 0;
};
// Telephone-looking numbers of a text that are not marked as fax, a centre's own line or a
// sample number.
std::vector<WrittenNumber> contact_numbers(std::string_view text);

// The report_contact input object for a prompt.
void report_for(const ReadPrompt& prompt, nlohmann::json& out);

// The user text of a Messages API request body ("" when there is none).
std::string user_text_of(const nlohmann::json& body);

}  // namespace telvane::sim
