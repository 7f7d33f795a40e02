/*
 * Plays the user in scripted runs: questions are answered from queues filled elsewhere, and what
 * the program shows is recorded. WaitEvent hands out queued events first, then a typed answer that
 * fits the last dialog shown, and only then lets a timer run out, so it never waits for real
 * input. File and input requests with no answer left return an empty string.
 */
#include "platform/platform.h"
#include "platform/timers.h"

namespace qz::platform {

void ScriptedBackend::ShowDialog(const Dialog& dialog) { shown.push_back(dialog); }

// Only a count: the dialog stays in shown, so WaitEvent still matches typed answers to it
// afterwards.
void ScriptedBackend::HideDialog() { ++hidden; }

Event ScriptedBackend::WaitEvent() {
  if (!queue.empty()) {
    Event event = queue.front();
    queue.pop_front();
    return event;
  }
  // An answer that names no button is asked again, as at a terminal.
  while (!typedAnswers.empty() && !shown.empty()) {
    const std::string answer = typedAnswers.front();
    typedAnswers.pop_front();
    if (const int button = AnswerButton(shown.back(), answer); button != 0) return {EventType::PushButton, button, 0};
  }
  // Nothing queued: time passes until the earliest timer runs out.
  return FireEarliestTimer();
}

bool ScriptedBackend::PeekEvent(Event& event) {
  if (queue.empty()) return false;
  event = queue.front();
  queue.pop_front();
  return true;
}

void ScriptedBackend::StatusBar(int part, const std::string& text) {
  statusTexts.push_back(text);
  statusParts.push_back(part);
}

std::string ScriptedBackend::SelectFile(const std::string&, const std::string&, const std::string& initial) {
  fileDialogInitials.push_back(initial);
  if (fileAnswers.empty()) return {};
  std::string answer = fileAnswers.front();
  fileAnswers.pop_front();
  return answer;
}

void ScriptedBackend::WindowOutText(int line, const std::string& text) { windowTexts.emplace_back(line, text); }

std::string ScriptedBackend::InputText(const std::string&, const std::string&, const std::string&) {
  if (inputAnswers.empty()) return {};
  std::string answer = inputAnswers.front();
  inputAnswers.pop_front();
  return answer;
}

}  // namespace qz::platform
