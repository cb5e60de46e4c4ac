// Device and application services: who the app is, the system language, opening an
// outside address, vibration and keeping the screen awake.
// An address reaches the system only after CheckExternalAddress accepts it: never a shell,
// never a scheme outside https, http, mailto and market. Opening never blocks the frame.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrel::platform {

struct DeviceIdentity {
  std::string productName, version, identifier;
};

class Device {
 public:
  virtual ~Device() = default;
  virtual std::string ProductName() const = 0;
  virtual std::string Version() const = 0;
  virtual std::string Identifier() const = 0;
  // English name of the language, e.g. "English", "German".
  virtual std::string SystemLanguage() const = 0;
  // "Linux" on the desktop.
  virtual std::string PlatformName() const = 0;
  // True when the address was handed to the system; a refused address is logged as an error.
  virtual bool OpenURL(std::string_view address) = 0;
  virtual void Vibrate() = 0;
  virtual void KeepScreenAwake(bool awake) = 0;
};

// Empty when the address may be opened, else why not. Accepted: https and http with a
// host, mailto with something after the colon, market://details?id=<package identifier>;
// schemes match in any case.
std::string CheckExternalAddress(std::string_view address);

// What the desktop opens for an accepted address: the scheme in lower case, and a store
// page (market://details?id=X) as its web page https://play.google.com/store/apps/details?id=X.
std::string DesktopAddress(std::string_view address);

// The language named by a locale value such as "de_DE.UTF-8": "German". "C", "POSIX",
// empty and unknown codes give "English".
std::string LanguageOfLocale(std::string_view locale);

// The desktop: opens addresses with xdg-open, reads the language from the locale
// variables (LC_ALL, then LC_MESSAGES, then LANG). Has no vibration hardware.
class DesktopDevice final : public Device {
 public:
  explicit DesktopDevice(DeviceIdentity identity);

  std::string ProductName() const override { return identity_.productName; }
  std::string Version() const override { return identity_.version; }
  std::string Identifier() const override { return identity_.identifier; }
  std::string SystemLanguage() const override;
  std::string PlatformName() const override { return "Linux"; }
  // Starts `xdg-open ADDRESS` and returns at once; a background thread reaps the process.
  // It gets the app's environment less the secret variables (Secrets.h).
  bool OpenURL(std::string_view address) override;
  void Vibrate() override { ++vibrationCount_; }
  void KeepScreenAwake(bool awake) override { screenKeptAwake_ = awake; }

  // Read by the window backend, which stops the screen saver while it is true.
  bool ScreenKeptAwake() const { return screenKeptAwake_; }
  int VibrationCount() const { return vibrationCount_; }

 private:
  DeviceIdentity identity_;
  int vibrationCount_ = 0;
  bool screenKeptAwake_ = false;
};

// The double for tests: records instead of acting, and checks addresses like the desktop.
class RecordingDevice final : public Device {
 public:
  struct OpenURLCall {
    std::string address;
    bool accepted;
    bool operator==(const OpenURLCall&) const = default;
  };

  RecordingDevice() = default;
  explicit RecordingDevice(DeviceIdentity identity) : identity_(std::move(identity)) {}

  void SetIdentity(DeviceIdentity identity) { identity_ = std::move(identity); }
  void SetSystemLanguage(std::string language) { language_ = std::move(language); }
  void SetPlatformName(std::string name) { platformName_ = std::move(name); }

  std::string ProductName() const override { return identity_.productName; }
  std::string Version() const override { return identity_.version; }
  std::string Identifier() const override { return identity_.identifier; }
  std::string SystemLanguage() const override { return language_; }
  std::string PlatformName() const override { return platformName_; }
  // Accepted addresses count as handed to the system; refusals are logged as on the desktop.
  bool OpenURL(std::string_view address) override;
  void Vibrate() override { ++vibrationCount_; }
  void KeepScreenAwake(bool awake) override { screenKeptAwake_ = awake; }

  const std::vector<OpenURLCall>& OpenURLCalls() const { return openURLCalls_; }
  int VibrationCount() const { return vibrationCount_; }
  bool ScreenKeptAwake() const { return screenKeptAwake_; }

 private:
  DeviceIdentity identity_;
  std::string language_ = "English";
  std::string platformName_ = "Linux";
  std::vector<OpenURLCall> openURLCalls_;
  int vibrationCount_ = 0;
  bool screenKeptAwake_ = false;
};

}  // namespace kestrel::platform
