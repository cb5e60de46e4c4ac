/*
 * Turns typed or pasted bytes into edits of a UTF-8 string and pushes the result to the graphics
 * that show it. Input is split into characters, put into the string at the caret, and then one
 * refresh rewrites the text, caret, placeholder, outline, counters and note. Scrolling lags behind
 * that: the refresh only fills two measuring copies, whose raster heights are recorded when their
 * meshes are built, and the mesh modifier on the visible text then picks the scroll offset and
 * crops its quad. One static pointer holds the focus, shared by the fields, so giving it to one
 * field first takes it from another.
 */
#include "platform/ui/InputField.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/Fields.h"
#include "platform/core/GameObject.h"
#include "platform/ui/Ui.h"

namespace kestrel::platform {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// UTF-8 continuation bytes have the bit pattern 10xxxxxx; caret movement and recovery from bad
// input both find character starts by skipping them.
bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at the start of `s`, or 0 when it is not one
// (overlong forms, surrogates and values past U+10FFFF included).
size_t CharacterLength(std::string_view s) {
  // Reads the first byte unconditionally, so `s` must not be empty.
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
  // A character cut off by the end of the input counts as malformed, and the loop below may then
  // index without further checks.
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!IsContinuation(b)) return 0;
    value = (value << 6) | (b & 0x3F);
  }
  // `min` is the smallest value that needs this many bytes, so an overlong form is caught here: C0
  // 80 decodes to 0, below 0x80. E2 82 AC decodes to 0x20AC and passes with length 3.
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

// Well-formed characters one by one, line breaks normalized and control characters left out.
template <class Visit>
void ForEachTypedCharacter(std::string_view typed, LineBreaks breaks, Visit visit) {
  // The visitor returns false to stop the walk early. Each branch advances `i` by at least one
  // byte, so malformed input cannot stall the loop.
  for (size_t i = 0; i < typed.size();) {
    const char c = typed[i];
    if (c == '\r' || c == '\n') {
      // "\r\n" and a lone "\r" are one line break, as a pasted text from anywhere means.
      i += (c == '\r' && i + 1 < typed.size() && typed[i + 1] == '\n') ? 2 : 1;
      // A refused break is dropped without calling the visitor, so it neither uses up the limit
      // nor makes an insert count as incomplete.
      if (breaks == LineBreaks::Allowed) {
        if (!visit(std::string_view("\n"))) return;
      }
      continue;
    }
    const size_t length = CharacterLength(typed.substr(i));
    if (length == 0) {
      // A bad byte and the continuation bytes after it become a single replacement character: FF
      // 80 80 61 gives one U+FFFD and then "a".
      ++i;
      while (i < typed.size() && IsContinuation(static_cast<unsigned char>(typed[i]))) ++i;
      if (!visit(kReplacement)) return;
      continue;
    }
    const auto b0 = static_cast<unsigned char>(c);
    // Tab is below 0x20 and so is dropped as well; line breaks were already handled above.
    const bool control = b0 < 0x20 || b0 == 0x7F;
    if (!control && !visit(typed.substr(i, length))) return;
    i += length;
  }
}

// Holds an empty function until a backend sets one, so callers test it before calling.
TextInputSwitch& Switch() {
  static TextInputSwitch onSwitch;
  return onSwitch;
}

}  // namespace

// --- EditableText ---------------------------------------------------------------------

void EditableText::SetText(std::string_view text) {
  // The old text is gone before `text` is read, so `text` must not be a view into this object's
  // own string. Caret and length go back to zero first because Insert adds to them.
  text_.clear();
  caret_ = 0;
  length_ = 0;
  Insert(text);
}

// Gathers the accepted characters first and splices them in once, so caret and length move
// together: the caret by bytes, the length by characters. With a limit of 10 and 8 characters
// present, "abc" adds "ab" and returns false.
bool EditableText::Insert(std::string_view typed) {
  std::string accepted;
  size_t added = 0;
  bool complete = true;
  ForEachTypedCharacter(typed, lineBreaks, [&](std::string_view character) {
    // If the limit was lowered beneath the current length, nothing more goes in, but the existing
    // text stays as it is.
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

// Clamps to the end, then steps back to the start of the character, keeping the caret between
// characters: offset 1 inside a two-byte character becomes 0.
void EditableText::SetCaret(size_t byteOffset) {
  caret_ = std::min(byteOffset, text_.size());
  while (caret_ > 0 && caret_ < text_.size() &&
         IsContinuation(static_cast<unsigned char>(text_[caret_]))) {
    --caret_;
  }
}

void EditableText::Press(EditKey key) {
  // Needs `at` above 0, as `next` needs it below the text's size; both move before they test, so
  // the cases below check the bounds first.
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
      // The search starts one byte before the caret, so a break directly before it is found and
      // Home stays on the same line. In "ab\ncd", carets 3 and 4 both go to 3. At caret 0 the
      // subtraction would wrap around, hence the separate case.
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
      // Goes through Insert so that the character limit and refused line breaks apply to Enter
      // too.
      Insert("\n");
      return;
  }
}

// --- The view of the text --------------------------------------------------------------

namespace {

// The top and bottom of a vertex list (local space, y up).
struct Span {
  float bottom = 0;
  float top = 0;
};

std::optional<Span> SpanOf(const Mesh& mesh) {
  if (mesh.vertices.empty()) return std::nullopt;
  Span s{mesh.vertices[0].position.y, mesh.vertices[0].position.y};
  for (const UIVertex& v : mesh.vertices) {
    s.bottom = std::min(s.bottom, v.position.y);
    s.top = std::max(s.top, v.position.y);
  }
  return s;
}

}  // namespace

void TextHeight::ModifyMesh(Mesh& mesh, const Rect&) {
  const std::optional<Span> span = SpanOf(mesh);
  const float height = span ? span->top - span->bottom : 0;
  // Only a changed height marks the follower dirty; otherwise each rebuild of this copy would
  // force a rebuild of the field's text.
  if (height == height_) return;
  height_ = height;
  if (Text* text = follower.get()) text->dirty = true;
}

void TextHeight::Fields(FieldVisitor& v) {
  v.Field("follower", follower, FieldFlags::NotDumped);
  v.Field("height", height_);
}

void FieldTextView::ModifyMesh(Mesh& mesh, const Rect& localRect) {
  // The text's mesh is one quad showing the whole raster, v from 0 at its top to 1.
  const std::optional<Span> span = SpanOf(mesh);
  if (!enabled || mesh.vertices.size() != 4 || !span) return;
  const float height = span->top - span->bottom;
  if (!(height > 0)) return;
  // Until the one-line copy has been built this is 0, and the view then keeps its scroll instead
  // of following the caret.
  const float line = lineHeight ? lineHeight->height() : 0;
  float caretBottom = -1;  // from the text's top
  if (follow == CaretLine::Last) caretBottom = height;
  if (follow == CaretLine::Measured && caretLine && caretLine->height() > 0) {
    caretBottom = caretLine->height();
  }
  if (caretBottom >= 0 && line > 0) {
    const float caretTop = std::max(0.0f, caretBottom - line);
    // The bottom edge is tested last, so in a rectangle shorter than one line the bottom of the
    // caret's line wins.
    if (caretTop < scroll_) scroll_ = caretTop;
    if (caretBottom > scroll_ + localRect.height) scroll_ = caretBottom - localRect.height;
  }
  // Deleting lines pulls the view back up: it never shows empty space below the text.
  scroll_ = std::round(std::clamp(scroll_, 0.0f, std::max(0.0f, height - localRect.height)));

  const float rectTop = localRect.y + localRect.height;
  const float textTop = rectTop + scroll_;
  const float shownTop = rectTop;
  // Crops the quad to the rectangle and recomputes v to match. With a rectangle from 0 to 100, a
  // text 160 high and a scroll of 60, the text's top is at 160, so the quad spans 100 to 0 and v
  // runs from 0.375 to 1. A short text ends at its own bottom instead.
  const float shownBottom = std::min(shownTop, std::max(localRect.y, textTop - height));
  for (UIVertex& v : mesh.vertices) {
    const bool top = v.position.y > span->bottom + height / 2;
    v.position.y = top ? shownTop : shownBottom;
    v.uv.y = (textTop - v.position.y) / height;
  }
}

void FieldTextView::Fields(FieldVisitor& v) {
  v.Field("lineHeight", lineHeight, FieldFlags::NotDumped);
  v.Field("caretLine", caretLine, FieldFlags::NotDumped);
  v.Field("follow", follow);
  v.Field("scroll", scroll_);
}

// --- InputField ------------------------------------------------------------------------

InputField* InputField::Focused() {
  // Focus is dropped lazily, when somebody asks; Blur clears the pointer, so null is returned
  // then.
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

// Run before edits because the public settings may change at any time; a negative limit becomes 0,
// which means no limit.
void InputField::Configure() {
  editing_.limit = static_cast<size_t>(std::max(0, characterLimit));
  editing_.lineBreaks = multiLine ? LineBreaks::Allowed : LineBreaks::Refused;
}

void InputField::AttachView() {
  Text* shown = textComponent.get();
  // Does nothing once a view exists. Without a text or a parent for it, it gives up for now, and
  // RefreshView tries again at the next refresh.
  if (view_ || !shown || !shown->gameObject().parent()) return;
  GameObject& textObject = shown->gameObject();
  GameObject& parent = *textObject.parent();
  const auto measuring = [&](std::string name) -> TextHeight& {
    GameObject& o = engine().CreateObject(std::move(name), &parent);
    // The copies take the text's rectangle so that they wrap at the same width and their heights
    // match its lines.
    o.EditRect() = textObject.rect();
    auto& copy = o.AddComponent<Text>();
    copy.SetColor({1, 1, 1, 0});
    copy.raycastTarget = false;
    auto& height = o.AddComponent<TextHeight>();
    height.follower = shown;
    return height;
  };
  auto& view = textObject.AddComponent<FieldTextView>();
  view.lineHeight = &measuring("LineHeight");
  view.caretLine = &measuring("CaretLine");
  // Drawn after its measuring copies, so that it is placed by this frame's measures.
  textObject.SetParent(&parent);
  view_ = &view;
}

void InputField::RefreshView(const std::string& display, size_t caret) {
  AttachView();
  FieldTextView* view = view_.get();
  const Text* shown = textComponent.get();
  if (!view || !shown) return;
  Text* line = view->lineHeight ? view->lineHeight->gameObject().GetComponent<Text>() : nullptr;
  Text* upToCaret = view->caretLine ? view->caretLine->gameObject().GetComponent<Text>() : nullptr;
  for (Text* copy : {line, upToCaret}) {
    if (!copy) continue;
    copy->fontSize = shown->fontSize;
    copy->bold = shown->bold;
    copy->align = shown->align;
  }
  // Laid out by the same line-by-line layout as the field's text with a caret.
  if (line) {
    line->SetText("");
    line->SetCaret({.at = 0});
  }
  if (!focused()) {
    view->follow = CaretLine::None;
  } else if (caret >= display.size() || !upToCaret) {
    view->follow = CaretLine::Last;
    if (upToCaret) {
      upToCaret->SetText("");
      upToCaret->SetCaret({});
    }
  } else {
    // Down to the end of the caret's word: a word that does not fit is moved to the next
    // line whole, and the caret with it.
    const size_t wordEnd = std::min(display.find_first_of(" \n", caret), display.size());
    view->follow = CaretLine::Measured;
    upToCaret->SetText(display.substr(0, wordEnd));
    upToCaret->SetCaret({.at = static_cast<int>(wordEnd)});
  }
}

void InputField::Awake() {
  AttachView();
  Configure();
  // Sets the text again so that the limit and line-break rule now configured apply to what was
  // there before. The copy is needed because SetText clears the string it would otherwise be
  // reading.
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
  // The other field blurs first, so the backend sees its input switched off before it is switched
  // on for this one.
  if (InputField* other = Focused()) other->Blur();
  focused_ = this;
  focusedAt_ = engine().realtimeSinceStartup();
  if (Switch()) Switch()(true, gameObject().worldRect());
  Refresh();
}

void InputField::Tapped() {
  Focus();
  editing_.SetCaret(editing_.text().size());
  Edited();
}

void InputField::Blur() {
  if (!focused()) return;
  // Cleared before the switch and the refresh, which must already see the field as unfocused. An
  // unfinished composition is discarded, not inserted.
  focused_ = nullptr;
  composition_.clear();
  if (Switch()) Switch()(false, gameObject().worldRect());
  Refresh();
}

bool InputField::Insert(std::string_view typed) {
  // Committed text takes the place of the composition, which would otherwise be shown beside it.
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

// Replaces the whole composition; an empty string ends it. It stays outside the edited text, so
// the limit does not apply to it.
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
  // Shown in the first half of each period: at 1.2 seconds, 0.5 after the last edit is shown, 0.7
  // hidden and 1.3 shown again.
  return std::fmod(std::max(0.0, since), period) < period / 2;
}

void InputField::Edited() {
  // The caret shows at once after an edit, and its blink starts again from there.
  focusedAt_ = engine().realtimeSinceStartup();
  Refresh();
}

void InputField::Update() {
  // Refreshes only when the blink changes phase, not on each frame.
  if (focused() && caretShown() != shownCaret_) Refresh();
}

void InputField::Refresh() {
  shownCaret_ = caretShown();
  const bool empty = editing_.text().empty() && composition_.empty();
  if (Text* shown = textComponent.get()) {
    std::string display = editing_.text();
    // The composition goes into a display copy only, with the caret drawn after it. RefreshView
    // must read this copy before it is moved into the text below.
    display.insert(editing_.caret(), composition_);
    const size_t caret = editing_.caret() + composition_.size();
    RefreshView(display, caret);
    shown->SetText(std::move(display));
    shown->SetCaret(focused() ? TextCaret{.at = static_cast<int>(caret), .shown = shownCaret_}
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
  // At the limit the ordinary counter gives way to the limit counter, but stays when there is none
  // to replace it.
  if (Text* below = counter.get()) below->gameObject().SetActive(!full || !limitCounter);
  if (Text* at = limitCounter.get()) at->gameObject().SetActive(full);
  if (GameObject* note = limitNote.get()) note->SetActive(full);
}

void InputField::OnDestroy() {
  // The focus is a raw static pointer, so it must be released here or it would outlive the field.
  if (focused()) Blur();
}

void InputField::Fields(FieldVisitor& v) {
  v.Field("text", editing_.text());
  v.Field("caret", editing_.caret());
  v.Field("focused", focused());
  v.Field("composition", composition_);
  v.Field("textComponent", textComponent, FieldFlags::NotDumped);
  v.Field("view", view_, FieldFlags::NotDumped);
  v.Field("placeholder", placeholder, FieldFlags::NotDumped);
  v.Field("outline", outline, FieldFlags::NotDumped);
  v.Field("counter", counter, FieldFlags::NotDumped);
  v.Field("limitCounter", limitCounter, FieldFlags::NotDumped);
  v.Field("limitNote", limitNote, FieldFlags::NotDumped);
  v.Field("multiLine", multiLine);
  v.Field("characterLimit", characterLimit);
}

}  // namespace kestrel::platform
