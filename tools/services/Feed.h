// The promotion feed's documents and the promoted apps' pages as the local services send
// them: built from the table of promoted apps and the two origins, or broken on purpose as a
// fault switch asks. Pure: text in, text out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "services/Switches.h"

namespace kestrel::services {

struct Origins {
  std::string https;  // "https://127.0.0.1:P": the feed and the icons
  std::string http;   // "http://127.0.0.1:Q": the time and the apps' pages
};

// The feed: {"Items": [{"name", "icon", "link"}, ...]}, one record per promoted app, or
// `count` generated records whose icons cycle through the real ones; `body` breaks it.
std::string FeedDocument(const Origins& origins, FeedBody body, std::optional<int> count);

// How many distinct icons a feed of `count` records (absent: the real feed) lists, and where
// the icon with that stem ("tideglass") first comes in it; absent when it is not listed.
size_t FeedIconCount(std::optional<int> count);
std::optional<size_t> FeedPosition(std::string_view stem, std::optional<int> count);

// A small HTML page about the promoted app with that slug; absent for an unknown one.
std::optional<std::string> AppPage(const Origins& origins, std::string_view slug);

}  // namespace kestrel::services
