/*
 * Plays a parsed script against the live engine. Advance consumes commands in order until a wait
 * puts the due time beyond the engine's clock; finished tests that same due time. Taps, scrolls
 * and field keys are looked up or checked first and then queued as input actions, which hold weak
 * handles because their targets may be gone when the frame runs them. Screenshots and dumps are
 * written on the spot. Whatever goes wrong, at once or later in a queued action, ends up in one
 * list of failures.
 */
#include "cli/ScriptDriver.h"

#include <cstdio>

#include "platform/core/Engine.h"
#include "platform/core/Quote.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Layout.h"
#include "platform/ui/Ui.h"

namespace kestrel::cli {

using platform::GameObject;

namespace {

// Meant for the editing keys alone. Advance sends Escape and A another way, so of the three keys
// that leave the switch only Enter arrives here; the return after the switch is its mapping.
platform::EditKey EditKeyOf(Key key) {
  switch (key) {
    case Key::Backspace:
      return platform::EditKey::Backspace;
    case Key::Delete:
      return platform::EditKey::Delete;
    case Key::Left:
      return platform::EditKey::Left;
    case Key::Right:
      return platform::EditKey::Right;
    case Key::Home:
      return platform::EditKey::Home;
    case Key::End:
      return platform::EditKey::End;
    case Key::Enter:
    case Key::Escape:
    case Key::A:
      break;
  }
  return platform::EditKey::Enter;
}

// The object a script names by path or unique name; `component` breaks a tie between
// objects of the same name (an FX and its gallery button), when only one of them has it.
template <class C>
Result<GameObject*> FindNamed(platform::Engine& engine, const std::string& path) {
  GameObject* object = nullptr;
  // A slash anywhere makes the text a path; without one it is looked up as a bare name.
  if (path.find('/') != std::string::npos) {
    object = engine.FindPath(path);
    if (!object) return Problem{"no object has the path " + platform::QuotedInput(path)};
  } else {
    auto named = engine.FindObjectsNamed(path);
    if (named.empty()) return Problem{"no object is named " + platform::QuotedInput(path)};
    // A name shared with objects that are not buttons (an FX and its gallery button)
    // still names one thing to tap.
    if (named.size() > 1) {
      // Runs only on a tie. A single match without the component is kept, so that the caller can
      // say what is wrong with that object. If the filter leaves none, or still two or more, the
      // error below asks for a path.
      std::erase_if(named, [](GameObject* o) { return !o->GetComponent<C>(); });
    }
    if (named.size() != 1) {
      return Problem{"several objects are named " + platform::QuotedInput(path) +
                     "; give its path instead"};
    }
    object = named.front();
  }
  if (!object->activeInHierarchy()) return Problem{"\"" + object->Path() + "\" is not active"};
  return object;
}

}  // namespace

// Checks go from the lookup to the button to its groups, and the first obstacle becomes the
// reported reason. Position plays no part here, unlike a tap on a point, which goes through the
// hit test.
Result<GameObject*> FindTapTarget(platform::Engine& engine, const std::string& path) {
  const Result<GameObject*> found = FindNamed<platform::Button>(engine, path);
  if (!found) return found;
  GameObject* object = *found;
  const auto* button = object->GetComponent<platform::Button>();
  if (!button) return Problem{"\"" + object->Path() + "\" is not a button"};
  if (!button->interactable) return Problem{"\"" + object->Path() + "\" is not interactable"};
  // Starts at the button's own object and climbs to the root: one group that is not interactable,
  // at any height, is enough to refuse the tap.
  for (const GameObject* o = object; o; o = o->parent()) {
    if (const auto* group = o->GetComponent<platform::CanvasGroup>();
        group && !group->interactable) {
      return Problem{"\"" + object->Path() + "\" is in a group that takes no input"};
    }
  }
  return object;
}

ScriptDriver::ScriptDriver(platform::Engine& engine, Script script, WriteFile dump,
                           WriteFile screenshot)
    : engine_(engine),
      script_(std::move(script)),
      dump_(std::move(dump)),
      screenshot_(std::move(screenshot)) {}

bool ScriptDriver::finished() const {
  // The 1e-7 absorbs rounding in a clock that adds up frame times: with resumeAt_ at 1.0, a time
  // of 0.99999995 already counts as due. Advance must use the same slack, or the two would
  // disagree about whether a wait is over. Actions still queued for the next frame are not
  // considered.
  return next_ >= script_.commands.size() && engine_.time() + 1e-7 >= resumeAt_;
}

// Records the failure and carries on. Queued actions call it too, so failures() can grow after the
// command itself was consumed.
void ScriptDriver::Fail(const ScriptCommand& command, const std::string& why) {
  failures_.push_back(script_.fileName + ":" + std::to_string(command.line) + ": " + why);
  std::fprintf(stderr, "%s\n", failures_.back().c_str());
}

void ScriptDriver::Advance() {
  // All commands up to the next wait run in one call. A wait of 0 seconds does not end the loop,
  // since the clock already satisfies it.
  while (next_ < script_.commands.size() && engine_.time() + 1e-7 >= resumeAt_) {
    // next_ moves on before the command runs, so one that fails is not tried again.
    const ScriptCommand& command = script_.commands[next_++];
    switch (command.kind) {
      case ScriptCommand::Kind::Wait:
        // Counts from the present clock, not from the previous due time: a 2 second wait reached
        // at 5.01 ends at 7.01, so lateness is not made up.
        resumeAt_ = engine_.time() + command.seconds;
        break;
      case ScriptCommand::Kind::TapPath: {
        const Result<GameObject*> target = FindTapTarget(engine_, command.text);
        if (!target) {
          Fail(command, "cannot tap: " + target.problem());
          break;
        }
        // Captures a handle, not the pointer, because the object may be destroyed before the
        // action runs; the tap then does nothing and reports no failure.
        engine_.input().QueueAction([button = platform::ObjectRef(*target)] {
          if (GameObject* o = button.get()) {
            if (auto* b = o->GetComponent<platform::Button>()) b->Click();
          }
        });
        break;
      }
      case ScriptCommand::Kind::TapPoint: {
        // What the last frame showed decides what the tap reaches.
        platform::LayoutPass::Run(engine_);
        const auto x = static_cast<float>(command.x);
        const auto y = static_cast<float>(command.y);
        platform::Button* button = platform::HitTest(engine_, {x, y});
        if (!button) {
          char where[64];
          // %g keeps six significant digits, so two numbers fit well within the 64 bytes; 120.5
          // and 64 read "120.5 64".
          std::snprintf(where, sizeof where, "%g %g", command.x, command.y);
          Fail(command, std::string("cannot tap: no button takes a tap at ") + where);
          break;
        }
        engine_.input().QueueAction([target = platform::Ref<platform::Button>(button)] {
          if (platform::Button* b = target.get()) b->Click();
        });
        break;
      }
      case ScriptCommand::Kind::Scroll: {
        const Result<GameObject*> target = FindNamed<platform::ScrollRect>(engine_, command.text);
        // Null covers two cases, a failed lookup and an object without a scroll view; the message
        // below tells them apart by `target`.
        auto* scroll = target ? (*target)->GetComponent<platform::ScrollRect>() : nullptr;
        if (!scroll) {
          Fail(command,
               "cannot scroll: " + (target ? "\"" + (*target)->Path() + "\" is not a scroll view"
                                           : target.problem()));
          break;
        }
        engine_.input().QueueAction(
            [view = platform::Ref<platform::ScrollRect>(scroll), position = command.y] {
              if (platform::ScrollRect* s = view.get()) {
                s->SetVerticalNormalizedPosition(static_cast<float>(position));
              }
            });
        break;
      }
      case ScriptCommand::Kind::Key:
        // These two go to the input system as key presses; the others are edits for whichever
        // field has focus.
        if (command.key == Key::Escape || command.key == Key::A) {
          engine_.input().PressKey(command.key == Key::Escape ? platform::Key::Escape
                                                              : platform::Key::A);
          break;
        }
        // The field that has focus when the frame comes (a tap just before may give it).
        engine_.input().QueueAction([this, command] {
          if (platform::InputField* field = platform::InputField::Focused()) {
            field->Press(EditKeyOf(command.key));
          } else {
            Fail(command, "cannot press the key: no input field has focus");
          }
        });
        break;
      case ScriptCommand::Kind::Type:
        // The action owns a copy of the command but only a pointer to the driver, so the driver
        // has to live until the queue has run.
        engine_.input().QueueAction([this, command] {
          if (platform::InputField* field = platform::InputField::Focused()) {
            if (!field->Insert(command.text)) {
              Fail(command, "typed past the field's character limit: the rest was cut");
            }
          } else {
            Fail(command, "cannot type: no input field has focus");
          }
        });
        break;
      case ScriptCommand::Kind::Screenshot:
        // The writer is called now, ahead of any tap queued in this same call; a script that wants
        // to see a tap's effect needs a wait in between. The empty test comes first because
        // calling an empty std::function throws.
        if (!screenshot_ || !screenshot_(command.text)) {
          Fail(command, "cannot write the screenshot " + platform::QuotedInput(command.text));
        }
        break;
      case ScriptCommand::Kind::Dump:
        if (!dump_ || !dump_(command.text))
          Fail(command, "cannot write the dump " + platform::QuotedInput(command.text));
        break;
    }
  }
}

}  // namespace kestrel::cli
