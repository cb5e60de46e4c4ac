#include "promo/AppData.h"

#include <string_view>

#include "platform/core/Log.h"

namespace kestrel {

namespace {

// The text of member `member`, empty when it is missing or not a text (`wrong` then says
// what it is instead).
std::string TextMember(const nlohmann::json& element, std::string_view member, std::string& wrong) {
  const auto found = element.find(member);
  if (found == element.end()) return {};
  if (found->is_string()) return found->get<std::string>();
  wrong = JsonHelper::Kind(*found);
  return {};
}

}  // namespace

platform::Result<AppData> JsonRecord<AppData>::Read(const nlohmann::json& element, size_t index) {
  const std::string where = "Items[" + std::to_string(index) + "]";
  if (!element.is_object()) {
    return platform::Problem{where + " is " + JsonHelper::Kind(element) + ", not an object"};
  }
  AppData record;
  std::string wrongIcon, wrongLink, wrongName;
  record.icon = TextMember(element, "icon", wrongIcon);
  record.link = TextMember(element, "link", wrongLink);
  record.name = TextMember(element, "name", wrongName);
  const std::string named = record.name.empty() ? where : where + " (\"" + record.name + "\")";
  const struct {
    const char* member;
    const std::string& wrong;
  } members[] = {{"icon", wrongIcon}, {"link", wrongLink}, {"name", wrongName}};
  for (const auto& m : members) {
    if (m.wrong.empty()) continue;
    platform::Log::Warning("The promotion feed's " + named + ": \"" + m.member + "\" is " +
                           m.wrong + ", not a text; it is read as empty");
  }
  return record;
}

}  // namespace kestrel
