#pragma once
// Field readers and writers shared by the record mappings and by the clients that read
// service answers. Readers are lenient: the other side of the wire may leave keys out or send
// null. Include only from .cpp files (it pulls in nlohmann/json.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace telvane::records::detail {

// A string value as itself, any other non-null value as its JSON text, missing or null as "".
template <class J>
std::string text_of(const J& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (it->is_string()) return it->template get<std::string>();
  return it->dump();
}

// Empty only when the key is missing.
template <class J>
std::optional<std::string> optional_text(const J& j, const char* key) {
  if (!j.contains(key)) return std::nullopt;
  return text_of(j, key);
}

// True only for a JSON true.
template <class J>
bool bool_of(const J& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_boolean() && it->template get<bool>();
}

// Like bool_of, but a whole number other than 0 also reads as true.
template <class J>
bool flag_of(const J& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return false;
  if (it->is_boolean()) return it->template get<bool>();
  if (it->is_number_integer() || it->is_number_unsigned()) return it->template get<std::int64_t>() != 0;
  return false;
}

// A number (fractions cut off); anything else reads as 0.
template <class J>
std::int64_t count_of(const J& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return 0;
  if (it->is_number_integer() || it->is_number_unsigned()) return it->template get<std::int64_t>();
  if (it->is_number_float()) return static_cast<std::int64_t>(it->template get<double>());
  return 0;
}

// The strings of an array; other elements are skipped.
template <class J>
std::vector<std::string> texts_of(const J& j, const char* key) {
  std::vector<std::string> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  for (const auto& e : *it)
    if (e.is_string()) out.push_back(e.template get<std::string>());
  return out;
}

// The records of an array of objects; other elements are skipped.
template <class T, class J>
std::vector<T> list_of(const J& j, const char* key) {
  std::vector<T> out;
  auto it = j.find(key);
  if (it == j.end() || !it->is_array()) return out;
  out.reserve(it->size());
  for (const auto& e : *it) {
    if (!e.is_object()) continue;
    out.push_back(e.template get<T>());
  }
  return out;
}

// Compact text in key order, non-ASCII written as itself, broken UTF-8 replaced.
inline std::string compact_text(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace telvane::records::detail

// The four to_json/from_json overloads a record header declares, over the file's own
// template write(J&, const T&) and read(const J&, T&).
#define TELVANE_JSON_MAPPING(T)                                        \
  void to_json(nlohmann::json& j, const T& v) { write(j, v); }         \
  void to_json(nlohmann::ordered_json& j, const T& v) { write(j, v); } \
  void from_json(const nlohmann::json& j, T& v) { read(j, v); }        \
  void from_json(const nlohmann::ordered_json& j, T& v) { read(j, v); }
