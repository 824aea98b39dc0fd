// A fresh configuration folder for one test: a new directory under /tmp
// becomes XDG_CONFIG_HOME, texts are English and no prompt of an earlier
// test is left to read.
#pragma once

#include "app/strings.h"
#include "device/user_prompts.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace pelorin::test {

inline std::filesystem::path FreshConfigRoot(const std::string& tag) {
    std::string pattern = "/tmp/pelorin-" + tag + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made) setenv("XDG_CONFIG_HOME", made, 1);
    setUiLanguage(UiLanguage::English);
    TakeRecordedPrompts();
    return made ? std::filesystem::path(made) : std::filesystem::path();
}

} // namespace pelorin::test
