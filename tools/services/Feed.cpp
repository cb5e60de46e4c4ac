#include "services/Feed.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "services/PromotedApps.h"

namespace kestrel::services {

namespace {

nlohmann::json Record(const Origins& origins, const PromotedApp& app, std::string name) {
  return {{"name", std::move(name)},
          {"icon", origins.https + "/icons/" + std::string(app.slug) + ".png"},
          {"link", origins.http + "/apps/" + std::string(app.slug)}};
}

// HTML's special characters in a text of the table, as entities.
std::string Escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string FeedDocument(const Origins& origins, FeedBody body, std::optional<int> count) {
  switch (body) {
    case FeedBody::Empty:
      return "";
    case FeedBody::NotJson:
      return "hello";
    case FeedBody::NoItems:
      return R"({"items": []})";
    case FeedBody::EmptyItems:
      return R"({"Items": []})";
    case FeedBody::Normal:
    case FeedBody::NonString:
      break;
  }
  nlohmann::json items = nlohmann::json::array();
  if (count) {
    for (int i = 0; i < *count; ++i) {
      const PromotedApp& app = kPromotedApps[static_cast<size_t>(i) % kPromotedApps.size()];
      items.push_back(Record(origins, app, std::string(app.name) + " " + std::to_string(i + 1)));
    }
  } else {
    for (const auto& app : kPromotedApps)
      items.push_back(Record(origins, app, std::string(app.name)));
  }
  if (body == FeedBody::NonString && !items.empty()) items[0]["name"] = 42;
  return nlohmann::json{{"Items", items}}.dump(2);
}

size_t FeedIconCount(std::optional<int> count) {
  return count ? std::min(static_cast<size_t>(*count), kPromotedApps.size()) : kPromotedApps.size();
}

std::optional<size_t> FeedPosition(std::string_view stem, std::optional<int> count) {
  for (size_t i = 0; i < FeedIconCount(count); ++i)
    if (kPromotedApps[i].slug == stem) return i;
  return std::nullopt;
}

std::optional<std::string> AppPage(const Origins& origins, std::string_view slug) {
  const auto app = std::find_if(kPromotedApps.begin(), kPromotedApps.end(),
                                [&](const PromotedApp& a) { return a.slug == slug; });
  if (app == kPromotedApps.end()) return std::nullopt;
  const std::string name = Escaped(app->name);
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%06X", app->colour);
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>" + name +
         "</title>\n<style>body{font-family:sans-serif;margin:3em;background:" + colour +
         ";color:#fff}img{width:128px;height:128px;border-radius:24px}</style></head>\n"
         "<body><img src=\"" +
         origins.https + "/icons/" + std::string(app->slug) + ".png\" alt=\"\">\n<h1>" + name +
         "</h1>\n<p>" + Escaped(app->blurb) +
         "</p>\n<p>A game by the makers of Kestrel.</p></body></html>\n";
}

}  // namespace kestrel::services
