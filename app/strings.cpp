#include "app/strings.h"

namespace pelorin {

UiLanguage uiLanguage() { return UiLanguage::English; }
void setUiLanguage(UiLanguage) {}
const char* LoadString(int) { return ""; }
const char* LoadString(int, UiLanguage) { return ""; }

} // namespace pelorin
