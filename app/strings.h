// User texts of the program: one compiled-in table of ids 6000-6104, each
// in Chinese and English.
#pragma once

namespace pelorin {

enum class UiLanguage { English, Chinese };

// Language of the user texts: PELORIN_LANG ("zh" or "en") when set, else
// Chinese when the locale (LC_ALL, LC_MESSAGES, LANG: the first one set and
// not empty) starts with "zh", else English. Read once, on first use.
UiLanguage uiLanguage();

// The same rule applied to the environment as it is now, without caching.
UiLanguage uiLanguageFromEnvironment();

// Overrides the language for the rest of the run (tests, a future menu).
void setUiLanguage(UiLanguage language);

// UTF-8 text of a string-table id in the current language; "" for an id
// outside the table. The pointer stays valid for the life of the program.
const char* LoadString(int id);

// The same text in a given language.
const char* LoadString(int id, UiLanguage language);

} // namespace pelorin
