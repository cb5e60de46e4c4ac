// Reads JSON documents of the form {"Items": [record, ...]} into records, on nlohmann::json
// without exceptions: the text is read exactly as received (nothing wraps, trims or mends
// it first), so the document itself must be the object that holds "Items". What is wrong
// with a document comes back as a Result's problem; a record type says, next to its own
// definition (JsonRecord<T>), how one element of "Items" becomes a record. Stateless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/Result.h"

namespace kestrel {

// The document's shape: one object whose member "Items" holds the records.
template <class T>
struct Wrapper {
  std::vector<T> Items;
};

// How element `index` of "Items" becomes a T; specialised for each record type.
template <class T>
struct JsonRecord;

class JsonHelper {
 public:
  template <class T>
  static platform::Result<std::vector<T>> FromJson(std::string_view text);

  // The "Items" array of the document, or why the text is no such document.
  static platform::Result<nlohmann::json> ItemsOf(std::string_view text);
  // What a value is, for messages: "null", "a number", "an array", ...
  static std::string Kind(const nlohmann::json& value);
};

template <class T>
platform::Result<std::vector<T>> JsonHelper::FromJson(std::string_view text) {
  platform::Result<nlohmann::json> items = ItemsOf(text);
  if (!items) return platform::Problem{items.problem()};
  Wrapper<T> wrapper;
  wrapper.Items.reserve(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    platform::Result<T> record = JsonRecord<T>::Read((*items)[i], i);
    if (!record) return platform::Problem{record.problem()};
    wrapper.Items.push_back(std::move(*record));
  }
  return std::move(wrapper.Items);
}

}  // namespace kestrel
