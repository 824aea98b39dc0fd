// How the engine reaches the user: message boxes and the first-time password
// dialog. The GUI installs its implementation at start-up; without one (tests,
// headless runs) every prompt is traced and kept so tests can see it.
#pragma once

#include <string>
#include <vector>

namespace pelorin {

class UserPrompts {
public:
    virtual ~UserPrompts() = default;
    // A modal box with an OK button. Called on any thread: an implementation
    // that owns windows marshals to its GUI thread.
    virtual void showMessage(const std::string& text, const std::string& caption) = 0;
    // The first-time password dialog for a device still on its factory
    // password (GUI thread only).
    virtual void openFirstPasswordDialog(int deviceIndex) = 0;
};

void SetUserPrompts(UserPrompts* prompts);

void ShowMessageBox(const std::string& text, const std::string& caption);
void OpenFirstPasswordDialog(int deviceIndex);

// What was shown while no UserPrompts was installed, oldest first.
struct RecordedPrompt {
    std::string text;
    std::string caption;   // "" for the password dialog
    int deviceIndex = -1;  // the password dialog's device, -1 for boxes
};
std::vector<RecordedPrompt> TakeRecordedPrompts();

} // namespace pelorin
