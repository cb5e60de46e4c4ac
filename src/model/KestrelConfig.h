// The configuration asset and the deployment settings, as loaded from assets/.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/Catalogue.h"
#include "platform/audio/Mixer.h"
#include "platform/services/Assets.h"

namespace kestrel {

// One named clip of the audio manager's lists. The records are shared with the audio
// manager, which writes the name and its channel once when it is created.
struct AudioFile {
  std::string audioName;
  platform::ClipRef audioClip;
  float volume = 1.0f;
  // The mixer channel the audio manager made for this record; not authored.
  platform::ChannelId source;
  bool isLooping = false;
};
using AudioFileRef = std::shared_ptr<AudioFile>;

struct KestrelConfig {
  // The running app's identity (what the device reports as product name, version and
  // application identifier).
  std::string productName = "Kestrel";
  std::string version = "0.1.0";
  std::string identifier = "app.kestrel.fx";

  platform::SpriteRef app_icon;
  std::string share_text_link;
  // Visit counter addresses; in config.json a path is on the settings' statServer.
  std::string android_stat;
  std::string ios_stat;
  std::vector<ShopRef> Shops_SO;
  // The catalogue names config.json lists in Shops_SO, also when the catalogue could not
  // be loaded and Shops_SO is empty: so that the gallery can say which one it misses.
  std::vector<std::string> shopNames;
  std::vector<AudioFileRef> audioFiles;
  std::vector<AudioFileRef> musicFiles;
};
using KestrelConfigRef = std::shared_ptr<KestrelConfig>;

// Addresses and switches that differ per deployment. Secrets are not kept here. The
// defaults name hosts under the reserved top-level domain .invalid, which never resolves:
// a build that nobody configured contacts no one's server.
struct Settings {
  std::string privacyPolicy = "https://kestrel.invalid/privacy";
  // Origins (scheme, host and port) of the servers; the paths are the app's own.
  std::string feedServer = "https://kestrel.invalid";
  std::string timeServer = "http://kestrel.invalid";
  std::string counterServer = "https://counter.kestrel.invalid";
  // The visit counters of the configuration (android_stat, ios_stat) that are paths are
  // on this server.
  std::string statServer = "https://stats.kestrel.invalid";
  // A certificate (PEM) trusted besides the system's, such as the local services' own;
  // empty: the system's alone.
  std::string caFile;
  std::string mailHost = "smtp.kestrel.invalid";
  std::string mailFrom = "[Your mail from which messages will be sent]";
  std::string mailTo = "[Your feedback mail]";
  // The SMTP server's port: mail submission with STARTTLS.
  int mailPort = 587;
  // A file holding the mail password, readable by its owner alone; empty: the environment
  // variable KESTREL_MAIL_PASSWORD.
  std::string mailPasswordFile;
  std::string fontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  bool testMode = false;
  // Where the analytics client uploads its events: a collector of PostHog's batch capture
  // API ("https://host/batch/"); empty: events are kept in the local spool only.
  std::string analyticsEndpoint;
  // False: no analytics events, visit pings or server-clock request (as DO_NOT_TRACK=1).
  bool telemetry = true;
};

}  // namespace kestrel
