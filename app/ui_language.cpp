#include "app/strings.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace pelorin {
namespace {

std::string_view environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string_view(value) : std::string_view();
}

// The active language, decided from the environment the first time anyone asks;
// a function-local static makes that first decision safe between threads.
std::atomic<UiLanguage>& activeLanguage() {
    static std::atomic<UiLanguage> language{uiLanguageFromEnvironment()};
    return language;
}

} // namespace

UiLanguage uiLanguageFromEnvironment() {
    const std::string_view forced = environment("PELORIN_LANG");
    if (forced == "zh") return UiLanguage::Chinese;
    if (forced == "en") return UiLanguage::English;

    // The locale category for messages, in the order POSIX gives them precedence;
    // a variable set to the empty string counts as unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string_view locale = environment(name);
        if (locale.empty()) continue;
        return locale.starts_with("zh") ? UiLanguage::Chinese : UiLanguage::English;
    }
    return UiLanguage::English;
}

UiLanguage uiLanguage() {
    return activeLanguage().load(std::memory_order_relaxed);
}

void setUiLanguage(UiLanguage language) {
    activeLanguage().store(language, std::memory_order_relaxed);
}

} // namespace pelorin
