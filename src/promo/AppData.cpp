/*
 * Fills a record from the parsed members of one feed element, using a small table that pairs each
 * member name with its field. Texts are moved out, so the caller's members are used up. Wrong
 * kinds are only noted in the first pass, because the warning quotes the record's name, which may
 * come last.
 */
#include "promo/AppData.h"

#include <string_view>

#include "platform/core/Log.h"

namespace kestrel {

platform::Result<AppData> JsonRecord<AppData>::Read(std::vector<JsonMember>& members,
                                                    size_t index) {
  struct Field {
    std::string_view member;
    std::string AppData::*text;
    std::string wrong{};  // what it is instead of a text
  };
  Field fields[] = {{"icon", &AppData::icon}, {"link", &AppData::link}, {"name", &AppData::name}};
  AppData record;
  for (JsonMember& m : members) {
    for (Field& f : fields) {
      if (m.name != f.member) continue;
      // A member named twice: the last one counts.
      record.*f.text = m.text ? std::move(*m.text) : std::string();
      // Overwritten along with the text, so a later proper text withdraws the complaint about an
      // earlier duplicate.
      f.wrong = m.text ? std::string() : m.kind;
    }
  }
  const std::string where = "Items[" + std::to_string(index) + "]";
  const std::string named = record.name.empty() ? where : where + " (\"" + record.name + "\")";
  for (const Field& f : fields) {
    if (f.wrong.empty()) continue;
    platform::Log::Warning("The promotion feed's " + named + ": \"" + std::string(f.member) +
                           "\" is " + f.wrong + ", not a text; it is read as empty");
  }
  return record;
}

}  // namespace kestrel
