/*
 * Sends prompts to the installed UserPrompts. With none installed, each prompt is traced and
 * appended to a locked list, which TakeRecordedPrompts hands back oldest first.
 */
#include "device/user_prompts.h"

#include "app/diagnostics.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace pelorin {
namespace {

std::atomic<UserPrompts*> g_prompts{nullptr};
std::mutex g_recordedLock;
std::vector<RecordedPrompt> g_recorded;

void record(RecordedPrompt prompt) {
    std::lock_guard lock(g_recordedLock);
    g_recorded.push_back(std::move(prompt));
}

} // namespace

void SetUserPrompts(UserPrompts* prompts) { g_prompts = prompts; }

void ShowMessageBox(const std::string& text, const std::string& caption) {
    if (UserPrompts* prompts = g_prompts.load()) return prompts->showMessage(text, caption);
    Trace("message [%s] %s\n", caption.c_str(), text.c_str());
    // A deviceIndex of -1 marks a message box; the password dialog records empty text and caption
    // with its device index.
    record({text, caption, -1});
}

void OpenFirstPasswordDialog(int deviceIndex) {
    if (UserPrompts* prompts = g_prompts.load()) return prompts->openFirstPasswordDialog(deviceIndex);
    Trace("first password dialog for device %d\n", deviceIndex);
    record({"", "", deviceIndex});
}

std::vector<RecordedPrompt> TakeRecordedPrompts() {
    std::lock_guard lock(g_recordedLock);
    // exchange leaves the list empty, so each recorded prompt is returned exactly once.
    return std::exchange(g_recorded, {});
}

} // namespace pelorin
