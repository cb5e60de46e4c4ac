#include "platform/services/JsonText.h"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace kestrel::platform {
namespace {

using nlohmann::json;

std::string Position(std::string_view text, size_t offset) {
  size_t line = 1;
  size_t column = 1;
  for (size_t i = 0; i < std::min(offset, text.size()); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The library's own document builder, keeping the first error instead of throwing it.
class DocumentBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
 public:
  explicit DocumentBuilder(json& document) : json_sax_dom_parser(document, false) {}

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& /*last token*/,
                   const Exception& error) {
    if (!byte_) {
      byte_ = position;
      what_ = error.what();
    }
    return false;
  }

  const std::optional<size_t>& byte() const { return byte_; }
  const std::string& what() const { return what_; }

 private:
  std::optional<size_t> byte_;
  std::string what_;
};

// The parser's explanation without the library's prefix ("[json.exception.parse_error.101]
// parse error at line 1, column 5: syntax error while parsing value - ...").
std::string Explanation(const std::string& what) {
  const size_t colon = what.find(": ");
  std::string detail = colon == std::string::npos ? what : what.substr(colon + 2);
  constexpr std::string_view kSyntax = "syntax error ";
  if (detail.starts_with(kSyntax)) detail.erase(0, kSyntax.size());
  return "syntax error: " + detail;
}

}  // namespace

Result<json> ParseJsonText(std::string_view text) {
  // The parser reads a NUL as the end of the input, which would be reported as a text that
  // ends too early somewhere else.
  if (const size_t nul = text.find('\0'); nul != std::string_view::npos) {
    return Problem{Position(text, nul) + ": a NUL byte (JSON text holds none)"};
  }
  json root;
  DocumentBuilder builder(root);
  const bool parsed = json::sax_parse(text.begin(), text.end(), &builder);
  if (!parsed || builder.byte()) {
    // The position counts from 1 and points at the offending character (one past the end
    // for a text that ends too early); a newline that ends a token belongs to its line.
    const size_t byte = builder.byte().value_or(text.size() + 1);
    return Problem{Position(text, byte == 0 ? 0 : byte - 1) + ": " + Explanation(builder.what())};
  }
  return root;
}

}  // namespace kestrel::platform
