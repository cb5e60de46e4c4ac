/*
 * Joins the feed and the app pages as text from the table of apps. The broken bodies leave early
 * as fixed texts; the normal and the non-string body share one loop, which goes round the table
 * again when the count exceeds it. The icon count and position follow the same order, so they
 * agree with the feed when given the same count. No state is kept, so the calls need no order.
 */
#include "services/Feed.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "services/PromotedApps.h"

namespace kestrel::services {

namespace {

// One record on a line of its own; the document is written as text, not built as a JSON
// tree, so that a feed of thousands of records costs little more than its own bytes.
std::string Record(const Origins& origins, const PromotedApp& app, const std::string& name) {
  const std::string slug(app.slug);
  // The name comes in as a finished JSON value, quoted or the bare 42, and must not be quoted
  // again; dump quotes and escapes the two addresses.
  return "    {\"name\": " + name +
         ", \"icon\": " + nlohmann::json(origins.https + "/icons/" + slug + ".png").dump() +
         ", \"link\": " + nlohmann::json(origins.http + "/apps/" + slug).dump() + "}";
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
      // Differs from the empty list below just in the key's small first letter.
      return R"({"items": []})";
    case FeedBody::EmptyItems:
      return R"({"Items": []})";
    case FeedBody::Normal:
    case FeedBody::NonString:
      break;
  }
  const size_t records = count ? static_cast<size_t>(*count) : kPromotedApps.size();
  std::string document = "{\"Items\": [";
  for (size_t i = 0; i < records; ++i) {
    // With 8 apps and a count of 9, the record at index 8 takes the first app again and is named
    // "Mossy Hollow 9".
    const PromotedApp& app = kPromotedApps[i % kPromotedApps.size()];
    std::string name = std::string(app.name);
    if (count) name += " " + std::to_string(i + 1);
    const std::string shown =
        body == FeedBody::NonString && i == 0 ? "42" : nlohmann::json(name).dump();
    document += (i == 0 ? "\n" : ",\n") + Record(origins, app, shown);
  }
  document += records ? "\n]}\n" : "]}\n";
  return document;
}

size_t FeedIconCount(std::optional<int> count) {
  // A count of 3 lists 3 icons; a count of 20 lists 8, as later records repeat them.
  return count ? std::min(static_cast<size_t>(*count), kPromotedApps.size()) : kPromotedApps.size();
}

std::optional<size_t> FeedPosition(std::string_view stem, std::optional<int> count) {
  // The feed's first round is the table in order, so the index here is also the position in the
  // feed.
  for (size_t i = 0; i < FeedIconCount(count); ++i)
    if (kPromotedApps[i].slug == stem) return i;
  return std::nullopt;
}

std::optional<std::string> AppPage(const Origins& origins, std::string_view slug) {
  const auto app = std::find_if(kPromotedApps.begin(), kPromotedApps.end(),
                                [&](const PromotedApp& a) { return a.slug == slug; });
  if (app == kPromotedApps.end()) return std::nullopt;
  const std::string name = Escaped(app->name);
  // Room for "#", six hex digits and the closing null; a colour above 0xFFFFFF would be cut short.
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
