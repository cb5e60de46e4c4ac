#include "platform/ui/InputField.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at the start of `s`, or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
size_t CharacterLength(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  size_t length = 0;
  uint32_t min = 0;
  uint32_t value = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, min = 0x80, value = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, min = 0x800, value = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, value = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!IsContinuation(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// Well-formed characters one by one, line breaks normalized and control characters left out.
template <class Visit>
void ForEachTypedCharacter(std::string_view typed, LineBreaks breaks, Visit visit) {
  for (size_t i = 0; i < typed.size();) {
    const char c = typed[i];
    if (c == '\r' || c == '\n') {
      // "\r\n" and a lone "\r" are one line break, as a pasted text from anywhere means.
      i += (c == '\r' && i + 1 < typed.size() && typed[i + 1] == '\n') ? 2 : 1;
      if (breaks == LineBreaks::Allowed) {
        if (!visit(std::string_view("\n"))) return;
      }
      continue;
    }
    const size_t length = CharacterLength(typed.substr(i));
    if (length == 0) {
      ++i;
      while (i < typed.size() && IsContinuation(static_cast<unsigned char>(typed[i]))) ++i;
      if (!visit(kReplacement)) return;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(c);
    const bool control = b0 < 0x20 || b0 == 0x7F;
    if (!control && !visit(typed.substr(i, length))) return;
    i += length;
  }
}

TextInputSwitch& Switch() {
  static TextInputSwitch onSwitch;
  return onSwitch;
}

}  // namespace

// --- EditableText ---------------------------------------------------------------------

void EditableText::SetText(std::string_view text) {
  text_.clear();
  caret_ = 0;
  length_ = 0;
  Insert(text);
}

bool EditableText::Insert(std::string_view typed) {
  std::string accepted;
  size_t added = 0;
  bool complete = true;
  ForEachTypedCharacter(typed, lineBreaks, [&](std::string_view character) {
    if (limit != 0 && length_ + added >= limit) {
      complete = false;
      return false;
    }
    accepted += character;
    ++added;
    return true;
  });
  text_.insert(caret_, accepted);
  caret_ += accepted.size();
  length_ += added;
  return complete;
}

void EditableText::SetCaret(size_t byteOffset) {
  caret_ = std::min(byteOffset, text_.size());
  while (caret_ > 0 && caret_ < text_.size() &&
         IsContinuation(static_cast<unsigned char>(text_[caret_]))) {
    --caret_;
  }
}

void EditableText::Press(EditKey key) {
  const auto previous = [&](size_t at) {
    do --at;
    while (at > 0 && IsContinuation(static_cast<unsigned char>(text_[at])));
    return at;
  };
  const auto next = [&](size_t at) {
    do ++at;
    while (at < text_.size() && IsContinuation(static_cast<unsigned char>(text_[at])));
    return at;
  };
  switch (key) {
    case EditKey::Backspace:
      if (caret_ == 0) return;
      {
        const size_t from = previous(caret_);
        text_.erase(from, caret_ - from);
        caret_ = from;
        --length_;
      }
      return;
    case EditKey::Delete:
      if (caret_ == text_.size()) return;
      text_.erase(caret_, next(caret_) - caret_);
      --length_;
      return;
    case EditKey::Left:
      if (caret_ > 0) caret_ = previous(caret_);
      return;
    case EditKey::Right:
      if (caret_ < text_.size()) caret_ = next(caret_);
      return;
    case EditKey::Home: {
      const size_t lineBreak = caret_ == 0 ? std::string::npos : text_.rfind('\n', caret_ - 1);
      caret_ = lineBreak == std::string::npos ? 0 : lineBreak + 1;
      return;
    }
    case EditKey::End: {
      const size_t lineBreak = text_.find('\n', caret_);
      caret_ = lineBreak == std::string::npos ? text_.size() : lineBreak;
      return;
    }
    case EditKey::Enter:
      Insert("\n");
      return;
  }
}

// --- InputField ------------------------------------------------------------------------

InputField* InputField::Focused() {
  if (focused_ && !focused_->gameObject().activeInHierarchy()) focused_->Blur();
  return focused_;
}

void InputField::SetTextInputSwitch(TextInputSwitch onSwitch) {
  Switch() = std::move(onSwitch);
}

void InputField::TapLanded(const GameObject* object) {
  InputField* field = Focused();
  if (field && object != &field->gameObject()) field->Blur();
}

void InputField::Configure() {
  editing_.limit = static_cast<size_t>(std::max(0, characterLimit));
  editing_.lineBreaks = multiLine ? LineBreaks::Allowed : LineBreaks::Refused;
}

void InputField::Awake() {
  Configure();
  editing_.SetText(std::string(editing_.text()));
  Refresh();
}

void InputField::SetText(std::string_view text) {
  Configure();
  editing_.SetText(text);
  Edited();
}

void InputField::Focus() {
  if (focused()) return;
  if (InputField* other = Focused()) other->Blur();
  focused_ = this;
  focusedAt_ = engine().realtimeSinceStartup();
  if (Switch()) Switch()(true, gameObject().worldRect());
  Refresh();
}

void InputField::Blur() {
  if (!focused()) return;
  focused_ = nullptr;
  composition_.clear();
  if (Switch()) Switch()(false, gameObject().worldRect());
  Refresh();
}

bool InputField::Insert(std::string_view typed) {
  composition_.clear();
  Configure();
  const bool complete = editing_.Insert(typed);
  Edited();
  return complete;
}

void InputField::Press(EditKey key) {
  Configure();
  editing_.Press(key);
  Edited();
}

void InputField::SetComposition(std::string_view composing) {
  composition_.clear();
  ForEachTypedCharacter(composing, LineBreaks::Refused, [&](std::string_view character) {
    composition_ += character;
    return true;
  });
  Edited();
}

bool InputField::caretShown() const {
  if (!focused()) return false;
  const double period = std::max(1.0, caretBlinkSeconds);
  const double since = engine().realtimeSinceStartup() - focusedAt_;
  return std::fmod(std::max(0.0, since), period) < period / 2;
}

void InputField::Edited() {
  // The caret shows at once after an edit, and its blink starts again from there.
  focusedAt_ = engine().realtimeSinceStartup();
  Refresh();
}

void InputField::Update() {
  if (focused() && caretShown() != shownCaret_) Refresh();
}

void InputField::Refresh() {
  shownCaret_ = caretShown();
  const bool empty = editing_.text().empty() && composition_.empty();
  if (Text* shown = textComponent.get()) {
    std::string display = editing_.text();
    display.insert(editing_.caret(), composition_);
    shown->SetText(std::move(display));
    shown->SetCaret(focused()
                        ? TextCaret{.at = static_cast<int>(editing_.caret() + composition_.size()),
                                    .shown = shownCaret_}
                        : TextCaret{});
  }
  if (Text* hint = placeholder.get()) hint->gameObject().SetActive(empty);
  if (Image* frame = outline.get()) frame->SetColor(focused() ? focusedOutlineColor : outlineColor);
  const bool full = editing_.atLimit();
  const std::string count = std::to_string(editing_.length()) +
                            (editing_.limit ? " / " + std::to_string(editing_.limit) : "");
  for (Text* shown : {counter.get(), limitCounter.get()}) {
    if (shown) shown->SetText(count);
  }
  if (Text* below = counter.get()) below->gameObject().SetActive(!full || !limitCounter);
  if (Text* at = limitCounter.get()) at->gameObject().SetActive(full);
  if (GameObject* note = limitNote.get()) note->SetActive(full);
}

void InputField::OnDestroy() {
  if (focused()) Blur();
}

void InputField::Fields(FieldVisitor& v) {
  v.Field("text", editing_.text());
  v.Field("caret", editing_.caret());
  v.Field("focused", focused());
  v.Field("composition", composition_);
  v.Field("textComponent", textComponent, FieldFlags::NotDumped);
  v.Field("placeholder", placeholder, FieldFlags::NotDumped);
  v.Field("outline", outline, FieldFlags::NotDumped);
  v.Field("counter", counter, FieldFlags::NotDumped);
  v.Field("limitCounter", limitCounter, FieldFlags::NotDumped);
  v.Field("limitNote", limitNote, FieldFlags::NotDumped);
  v.Field("multiLine", multiLine);
  v.Field("characterLimit", characterLimit);
}

}  // namespace kestrel::platform
