/*
 * Finds a status text by id in a fixed table of Chinese and English forms, choosing by the UI
 * language at each call.
 */
#include "playback/page_texts.h"

#include "app/strings.h"

namespace pelorin {
namespace {

struct Text {
    PageText id;
    const char* zh;
    const char* en;
};

constexpr Text kTexts[] = {
    {PageText::SearchNoAnswer, "第%d步设备无应答，搜索已结束",
     "No answer from the device at step %d; search ended"},
    {PageText::SearchNotSent, "搜索请求未能发送", "The search request could not be sent"},
    {PageText::PlayRefused, "设备无法回放此录像（%d）", "The device cannot play this record (%d)"},
    {PageText::PlayNoAnswer, "设备未响应回放请求", "No answer from the device to the play request"},
    {PageText::ConnectionLost, "连接已断开，回放已停止", "Connection lost; playback stopped"},
    {PageText::FileMissing, "找不到文件：%s", "File not found: %s"},
    {PageText::FileUnplayable, "无法播放文件：%s", "Cannot play the file: %s"},
};

} // namespace

const char* PageTextOf(PageText text) {
    for (const Text& t : kTexts)
        if (t.id == text) return uiLanguage() == UiLanguage::Chinese ? t.zh : t.en;
    // An id missing from the table gives an empty string.
    return "";
}

} // namespace pelorin
