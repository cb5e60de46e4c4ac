// The text input field: a box the user taps to type into. The editing itself
// (EditableText) works on UTF-8 by whole characters and never splits one; the component
// shows the text (or a placeholder), a caret, the composition of an input method, a
// counter and a note when the character limit is reached, and takes focus on a tap on it
// and loses it on a tap anywhere else. Which device feeds it text is a backend's business:
// the backend learns through TextInputSwitch when typing should start and stop.
// Frame-loop thread only. It never reads a device and never draws.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"

namespace kestrel::platform {

class Text;
class Image;

enum class EditKey { Backspace, Delete, Left, Right, Home, End, Enter };

enum class LineBreaks { Refused, Allowed };

// Text being edited: the caret is a byte offset that always sits between two characters.
class EditableText {
 public:
  const std::string& text() const { return text_; }
  size_t caret() const { return caret_; }
  // Characters (code points), not bytes.
  size_t length() const { return length_; }
  // 0: no limit.
  size_t limit = 0;
  LineBreaks lineBreaks = LineBreaks::Allowed;

  // Replaces the text; invalid UTF-8 bytes become U+FFFD, anything past the limit is cut.
  // The caret goes to the end.
  void SetText(std::string_view text);
  // Inserts at the caret as much of `typed` as the limit leaves room for; carriage returns
  // become line breaks (refused ones are left out) and other control characters are left
  // out. True when all of it went in.
  bool Insert(std::string_view typed);
  void Press(EditKey key);
  void SetCaret(size_t byteOffset);
  bool atLimit() const { return limit != 0 && length_ >= limit; }

 private:
  std::string text_;
  size_t caret_ = 0;
  size_t length_ = 0;
};

// Turns the device's text input on (with where the field is, for an input method's
// window) or off.
using TextInputSwitch = std::function<void(bool on, const Rect& area)>;

class InputField : public ComponentOf<InputField> {
 public:
  static constexpr std::string_view kTypeName = "InputField";
  // The field that has focus, or null.
  // A field whose object left the hierarchy has lost its focus.
  static InputField* Focused();
  // Set by the backend that delivers typed text; called when focus comes and goes.
  static void SetTextInputSwitch(TextInputSwitch onSwitch);
  // A tap landed on `object` (null: on nothing that takes taps): the focused field loses
  // its focus unless the tap was on the field itself.
  static void TapLanded(const GameObject* object);

  // The graphics it keeps up to date; each is optional.
  Ref<Text> textComponent;
  Ref<Text> placeholder;
  Ref<Image> outline;
  // "n / limit": `counter` below the limit, `limitCounter` (in a warning colour) at it.
  Ref<Text> counter;
  Ref<Text> limitCounter;
  // Shown while the limit is reached.
  Ref<GameObject> limitNote;
  Color outlineColor;
  Color focusedOutlineColor;
  bool multiLine = false;
  int characterLimit = 0;  // 0: no limit
  // One blink (shown, then hidden) lasts this long; never shorter than a second.
  double caretBlinkSeconds = 1.2;

  const std::string& text() const { return editing_.text(); }
  void SetText(std::string_view text);
  const EditableText& editing() const { return editing_; }
  bool focused() const { return focused_ == this; }
  // The input method's text not yet committed, shown at the caret.
  const std::string& composition() const { return composition_; }

  void Focus();
  void Blur();
  // Typed or pasted text; true when all of it went in.
  bool Insert(std::string_view typed);
  void Press(EditKey key);
  void SetComposition(std::string_view composing);
  bool caretShown() const;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;
  void Fields(FieldVisitor& v) override;

 private:
  // Takes the limit and the line breaks as they are set now.
  void Configure();
  void Edited();
  void Refresh();

  static inline InputField* focused_ = nullptr;
  EditableText editing_;
  std::string composition_;
  double focusedAt_ = 0;
  bool shownCaret_ = false;
};

}  // namespace kestrel::platform
