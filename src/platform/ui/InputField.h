// The text input field: a box the user taps to type into. The editing itself
// (EditableText) works on UTF-8 by whole characters and never splits one; the component
// shows the text (or a placeholder), a caret, the composition of an input method, a
// counter and a note when the character limit is reached, and takes focus on a tap on it
// and loses it on a tap anywhere else. Its text starts at the top-left of the text's
// rectangle, wraps at its width and scrolls so that the line with the caret stays in view.
// Which device feeds it text is a backend's business: the backend learns through
// TextInputSwitch when typing should start and stop.
// Frame-loop thread only. It never reads a device and never draws.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Handle.h"
#include "platform/core/Math.h"
#include "platform/ui/Mesh.h"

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

// Where the text's lines fall is known only once the renderer has rasterized it, so a field
// keeps two see-through copies of its text beside it, drawn before it, that measure for it:
// one empty line (the font's line height) and the text down to the end of the caret's word
// (how far down the caret's line ends). Each records its raster's height when the
// renderer builds it, and has `follower` (the field's text) built again when it changed.
// A word longer than a line is measured to its end: the caret inside one is taken to be on
// that word's last line.
class TextHeight : public ComponentOf<TextHeight, MeshModifier> {
 public:
  static constexpr std::string_view kTypeName = "TextHeight";
  Ref<Text> follower;
  // Pixels; 0 until the renderer has built the text.
  float height() const { return height_; }
  void ModifyMesh(Mesh& mesh, const Rect& localRect) override;
  void Fields(FieldVisitor& v) override;

 private:
  float height_ = 0;
};

// Which line the view of a field's text keeps in sight.
enum class CaretLine {
  None,      // no caret: the view stays where it is
  Last,      // the caret is at the end of the text
  Measured,  // the caret's line ends where `caretLine` measured
};

// On the field's text: shows the rasterized text from the top of its rectangle, cut to the
// rectangle, scrolled as little as keeps the caret's line inside it.
class FieldTextView : public ComponentOf<FieldTextView, MeshModifier> {
 public:
  static constexpr std::string_view kTypeName = "FieldTextView";
  Ref<TextHeight> lineHeight;
  Ref<TextHeight> caretLine;
  CaretLine follow = CaretLine::None;
  // Pixels of the text above the rectangle's top.
  float scroll() const { return scroll_; }
  void ModifyMesh(Mesh& mesh, const Rect& localRect) override;
  void Fields(FieldVisitor& v) override;

 private:
  float scroll_ = 0;
};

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
  // A tap on the field: it takes the focus and the caret goes to the end of the text. Which
  // character lies under the tap only the renderer could tell, as it lays the lines out.
  void Tapped();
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
  // Puts the view and its measuring copies beside the text, once.
  void AttachView();
  void RefreshView(const std::string& display, size_t caret);
  void Edited();
  void Refresh();

  static inline InputField* focused_ = nullptr;
  Ref<FieldTextView> view_;
  EditableText editing_;
  std::string composition_;
  double focusedAt_ = 0;
  bool shownCaret_ = false;
};

}  // namespace kestrel::platform
