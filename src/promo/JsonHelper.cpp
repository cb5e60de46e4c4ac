#include "promo/JsonHelper.h"

#include <nlohmann/json.hpp>

namespace kestrel {

namespace {

using nlohmann::json;

// Follows the document event by event: where it is (the depth, the key, whether inside
// "Items" and inside one of its elements), the members of the element being read, and the
// first problem met. It reads on to the end after a problem of shape, so that a text that
// is no JSON at all is reported as such.
class Reader final : public json::json_sax_t {
 public:
  explicit Reader(JsonHelper::Elements& elements) : elements_(elements) {}

  bool null() override { return Value("null", nullptr); }
  bool boolean(bool) override { return Value("a boolean", nullptr); }
  bool number_integer(number_integer_t) override { return Value("a number", nullptr); }
  bool number_unsigned(number_unsigned_t) override { return Value("a number", nullptr); }
  bool number_float(number_float_t, const string_t&) override { return Value("a number", nullptr); }
  bool string(string_t& text) override { return Value("a string", &text); }
  bool binary(binary_t&) override { return Value("binary data", nullptr); }
  bool start_object(std::size_t) override {
    Value("an object", nullptr);
    ++depth_;
    if (depth_ == kInElement && inItems_) members_.clear();
    return true;
  }
  bool end_object() override {
    if (depth_ == kInElement && inItems_ && !problem_) {
      if (platform::Result<void> taken = elements_.Element(members_, index_); !taken) {
        problem_ = taken.problem();
      }
      ++index_;
    }
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    const bool items = depth_ == 1 && key_ == "Items";
    Value("an array", nullptr);
    ++depth_;
    if (items) {
      inItems_ = true;
      index_ = 0;
    }
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 1) inItems_ = false;
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) key_ = name;
    if (depth_ == kInElement && inItems_)
      members_.push_back({.name = name, .text = std::nullopt, .kind = {}});
    return true;
  }
  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    // "[json.exception.parse_error.101] parse error at line 1, column 3: ...": the part a
    // reader needs starts after the bracket.
    const std::string what = ex.what();
    const size_t close = what.find("] ");
    syntax_ = close == std::string::npos ? what : what.substr(close + 2);
    return false;
  }

  platform::Result<void> Outcome() const {
    if (syntax_) return platform::Problem{"the text is not JSON: " + *syntax_};
    if (problem_) return platform::Problem{*problem_};
    if (!sawItems_) return platform::Problem{"the object has no member \"Items\""};
    return {};
  }

 private:
  // The depth counts the objects and arrays open: inside the top object it is 1, inside its
  // "Items" 2, inside one of the elements 3.
  static constexpr int kInItems = 2;
  static constexpr int kInElement = 3;

  // A value begins (a scalar, or an object or array about to open) at the current depth.
  bool Value(const char* kind, string_t* text) {
    if (depth_ == 0) {
      if (std::string_view(kind) != "an object") {
        Fail(std::string("the text is ") + kind + ", not an object holding \"Items\"");
      }
    } else if (depth_ == 1 && key_ == "Items") {
      // A later "Items" replaces an earlier one, as in a document read whole.
      sawItems_ = true;
      elements_.Restart();
      if (std::string_view(kind) != "an array") {
        Fail(std::string("its \"Items\" is ") + kind + ", not an array");
      }
    } else if (depth_ == kInItems && inItems_ && std::string_view(kind) != "an object") {
      Fail("Items[" + std::to_string(index_) + "] is " + kind + ", not an object");
      ++index_;
    } else if (depth_ == kInElement && inItems_ && !members_.empty()) {
      JsonMember& member = members_.back();
      if (text) {
        member.text = std::move(*text);
      } else {
        member.kind = kind;
      }
    }
    return true;
  }
  void Fail(std::string problem) {
    if (!problem_) problem_ = std::move(problem);
  }

  JsonHelper::Elements& elements_;
  int depth_ = 0;
  std::string key_;
  bool inItems_ = false;
  bool sawItems_ = false;
  size_t index_ = 0;
  std::vector<JsonMember> members_;
  std::optional<std::string> problem_;
  std::optional<std::string> syntax_;
};

}  // namespace

platform::Result<void> JsonHelper::Read(std::string_view text, Elements& elements) {
  if (text.empty()) return platform::Problem{"the text is empty"};
  Reader reader(elements);
  (void)json::sax_parse(text.begin(), text.end(), &reader);
  return reader.Outcome();
}

}  // namespace kestrel
