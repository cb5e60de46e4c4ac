#include "promo/JsonHelper.h"

#include <string>

namespace kestrel {

namespace {

using nlohmann::json;

// Hears nothing but the parser's complaint, to say where the text stops being JSON.
class SyntaxError final : public json::json_sax_t {
 public:
  std::string message;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 3: ...": the part a
    // reader needs starts after the bracket.
    const std::string what = ex.what();
    const size_t close = what.find("] ");
    message = close == std::string::npos ? what : what.substr(close + 2);
    return false;
  }
};

}  // namespace

std::string JsonHelper::Kind(const json& value) {
  if (value.is_null()) return "null";
  const std::string type = value.type_name();
  const bool vowel = std::string_view("aeiou").find(type.front()) != std::string_view::npos;
  return (vowel ? "an " : "a ") + type;
}

platform::Result<json> JsonHelper::ItemsOf(std::string_view text) {
  if (text.empty()) return platform::Problem{"the text is empty"};
  json document = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) {
    SyntaxError error;
    (void)json::sax_parse(text.begin(), text.end(), &error);
    return platform::Problem{"the text is not JSON: " + error.message};
  }
  if (!document.is_object()) {
    return platform::Problem{"the text is " + Kind(document) + ", not an object holding \"Items\""};
  }
  const auto items = document.find("Items");
  if (items == document.end()) return platform::Problem{"the object has no member \"Items\""};
  if (!items->is_array()) {
    return platform::Problem{"its \"Items\" is " + Kind(*items) + ", not an array"};
  }
  return std::move(*items);
}

}  // namespace kestrel
