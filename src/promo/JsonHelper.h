// Reads JSON documents of the form {"Items": [record, ...]} into records, on nlohmann::json
// without exceptions: the text is read exactly as received (nothing wraps, trims or mends
// it first), so the document itself must be the object that holds "Items". It reads as it
// goes, without building the whole document first. What is wrong with a document comes
// back as a Result's problem; a record type says, next to its own definition
// (JsonRecord<T>), how one element of "Items" becomes a record. Stateless.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/Result.h"

namespace kestrel {

// The document's shape: one object whose member "Items" holds the records.
template <class T>
struct Wrapper {
  std::vector<T> Items;
};

// One member of an element of "Items", as read: its text, or what it is instead of a
// text ("a number", "null", "an array", ...).
struct JsonMember {
  std::string name;
  std::optional<std::string> text;
  std::string kind;
};

// How element `index` of "Items", an object with these members in document order, becomes
// a T; specialised for each record type. The members' texts may be moved from.
template <class T>
struct JsonRecord;

class JsonHelper {
 public:
  template <class T>
  static platform::Result<std::vector<T>> FromJson(std::string_view text);

  // Reads the document, handing each element of "Items" that is an object to `element`
  // (which may refuse it); the problem is the first that stopped the reading.
  class Elements {
   public:
    virtual ~Elements() = default;
    virtual platform::Result<void> Element(std::vector<JsonMember>& members, size_t index) = 0;
    // Forgets the elements taken so far: the document names "Items" again, and the last
    // one counts.
    virtual void Restart() = 0;
  };
  static platform::Result<void> Read(std::string_view text, Elements& elements);
};

template <class T>
platform::Result<std::vector<T>> JsonHelper::FromJson(std::string_view text) {
  struct Records final : Elements {
    Wrapper<T> wrapper;
    platform::Result<void> Element(std::vector<JsonMember>& members, size_t index) override {
      platform::Result<T> record = JsonRecord<T>::Read(members, index);
      if (!record) return platform::Problem{record.problem()};
      wrapper.Items.push_back(std::move(*record));
      return {};
    }
    void Restart() override { wrapper.Items.clear(); }
  } records;
  if (platform::Result<void> read = Read(text, records); !read) {
    return platform::Problem{read.problem()};
  }
  return std::move(records.wrapper.Items);
}

}  // namespace kestrel
