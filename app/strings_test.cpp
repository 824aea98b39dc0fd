/*
 * Tests the user-text table and the choice of language with GoogleTest. Fixed quotes pin the exact
 * wording. A sweep over every id checks that both texts decode as UTF-8, that only the Chinese one
 * contains CJK ideographs, and that both carry the same printf conversions. Ids outside the table
 * must give empty text. A fixture saves and restores the four language variables so each case can
 * set them freely, and caching of the first decision is checked in a child process.
 */
#include "app/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {
namespace {

struct QuotedText {
    int id;
    const char* zh;
    const char* en;
};

// Wording that screens and message boxes depend on, odd spellings included.
const QuotedText kQuoted[] = {
    {6000, "关于Pelorin(&A)...", "About Pelorin(&A)..."},
    {6029, "停止对讲", "Stop interom"},
    {6055, "TF存储卡状态：", "TF-Card status："},
    {6060, "确认删除设备？", "Please make sure of device deleted？"},
    {6063, "没有登录成功，请稍等重试", "Login unsuccessful,please have a try later."},
    {6064, "登录密码错误，请检查密码", "Login password error,please check"},
    {6074, "%d年%02d月%02d日 %02d:%02d:%02d", "%d/%02d/%02d %02d:%02d:%02d"},
    {6075, "总共6步搜索，正进行第%d步", "Total 6 steps for search，%d step is being proceeding"},
    {6077, "录像时长", "Record time "},
    {6089, "设备列表", "Device list"},
    {6102, "设备正在预览，请关闭后删除", "camera is  living,please stop"},
};

// Compares contents with EXPECT_STREQ; SCOPED_TRACE tags every failure with the id being checked.
TEST(Strings, QuotedTextsInBothLanguages) {
    for (const QuotedText& q : kQuoted) {
        SCOPED_TRACE(q.id);
        EXPECT_STREQ(LoadString(q.id, UiLanguage::Chinese), q.zh);
        EXPECT_STREQ(LoadString(q.id, UiLanguage::English), q.en);
    }
}

// Code points of a UTF-8 text, or nothing when the bytes are not valid UTF-8.
std::optional<std::vector<char32_t>> decodeUtf8(const char* text) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        // The lead byte gives the number of continuation bytes: 0xxxxxxx none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three. Any other lead byte, including a stray continuation byte,
        // rejects the text.
        const int extra = *p < 0x80           ? 0
                          : (*p >> 5) == 0x6  ? 1
                          : (*p >> 4) == 0xE  ? 2
                          : (*p >> 3) == 0x1E ? 3
                                              : -1;
        if (extra < 0) return std::nullopt;
        // 0x3F >> extra keeps the payload bits of the lead byte: 5 bits for one extra byte, 4 for
        // two, 3 for three. For example, C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
        char32_t c = extra == 0 ? *p : *p & (0x3F >> extra);
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            // A byte that is not 10xxxxxx, including the terminating NUL in the middle of a
            // sequence, rejects the text, so the loop never reads past the end.
            if ((*p & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (*p & 0x3F);
        }
        out.push_back(c);
    }
    return out;
}

// Only the CJK Unified Ideographs block counts. Full-width punctuation such as the colon or
// question mark lies outside it, so English texts that carry it still pass.
bool hasIdeograph(const std::vector<char32_t>& text) {
    for (char32_t c : text)
        if (c >= 0x4E00 && c <= 0x9FFF) return true;
    return false;
}

// The printf conversions of a text, in order, so callers can format either language with the same arguments.
std::string conversions(const char* text) {
    std::string out;
    for (const char* p = std::strchr(text, '%'); p; p = std::strchr(p, '%')) {
        const char* end = p + 1 + std::strspn(p + 1, "0123456789.-+ #lh");
        // A % at the end, or followed only by flag characters, gives a marker that compares
        // unequal to any text ending otherwise.
        if (*end == '\0') return out + "<dangling %>";
        out.append(p, end + 1).push_back(' ');
        p = end + 1;
    }
    return out;
}

TEST(Strings, EveryIdHasAChineseAndAnEnglishText) {
    // Walks the whole table range, so a row with a broken encoding or a mismatched pair cannot be
    // missed.
    for (int id = 6000; id <= 6104; ++id) {
        SCOPED_TRACE(id);
        const char* zh = LoadString(id, UiLanguage::Chinese);
        const char* en = LoadString(id, UiLanguage::English);
        // An ASSERT ends the whole test at the first failing id, because the checks after it would
        // dereference a null or undecodable text.
        ASSERT_NE(zh, nullptr);
        ASSERT_NE(en, nullptr);
        const auto zhText = decodeUtf8(zh);
        const auto enText = decodeUtf8(en);
        ASSERT_TRUE(zhText && enText) << "not UTF-8";
        EXPECT_FALSE(zhText->empty());
        EXPECT_FALSE(enText->empty());
        // A pair entered the wrong way round shows up here.
        EXPECT_TRUE(hasIdeograph(*zhText)) << zh;
        EXPECT_FALSE(hasIdeograph(*enText)) << en;
        // Both languages must take the same arguments in the same order; for example, 6075 has a
        // single %d in each.
        EXPECT_EQ(conversions(zh), conversions(en));
    }
}

TEST(Strings, IdsOutsideTheTableAreEmpty) {
    // Covers the neighbours 5999 and 6105 and the int extremes, which the range check must reject
    // before any subtraction is done.
    for (int id : {INT_MIN, -1, 0, 5999, 6105, 7000, INT_MAX}) {
        SCOPED_TRACE(id);
        EXPECT_STREQ(LoadString(id, UiLanguage::Chinese), "");
        EXPECT_STREQ(LoadString(id, UiLanguage::English), "");
    }
}

// Sets the language variables for one case and puts the caller's environment back afterwards.
class LanguageEnvironment : public ::testing::Test {
  protected:
    // The variables that the language rule reads and that every case in this fixture may change.
    static constexpr const char* kNames[] = {"PELORIN_LANG", "LC_ALL", "LC_MESSAGES", "LANG"};

    // Records each value, or its absence, before a case changes anything.
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    // A variable that was unset beforehand is removed again rather than set to empty, since the
    // rule treats "" differently from unset.
    void TearDown() override {
        for (size_t i = 0; i < std::size(kNames); ++i)
            put(kNames[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }
    // nullptr unsets the variable; setenv's last argument of 1 overwrites an existing value.
    static void put(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

  private:
    std::vector<std::optional<std::string>> m_saved;
};

TEST_F(LanguageEnvironment, RuleFollowsOverrideThenLocaleOrder) {
    constexpr auto zh = UiLanguage::Chinese;
    constexpr auto en = UiLanguage::English;
    struct Case {
        const char* pelorinLang; // nullptr: unset
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        UiLanguage expected;
    };
    // LC_ALL=C wins over a Chinese LC_MESSAGES and LANG, because the first variable that is set
    // and non-empty decides; empty ones are skipped. "zu" is not "zh". PELORIN_LANG counts only as
    // "zh" or "en", so "", "fr" and "zh_CN" fall through to the locale.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, en},
        {nullptr, nullptr, nullptr, "zh_CN.UTF-8", zh},
        {nullptr, nullptr, nullptr, "zh_TW.Big5", zh},
        {nullptr, nullptr, nullptr, "en_US.UTF-8", en},
        {nullptr, nullptr, nullptr, "zu_ZA.UTF-8", en},
        {nullptr, nullptr, "zh_CN.UTF-8", "en_US.UTF-8", zh},
        {nullptr, nullptr, "de_DE.UTF-8", "zh_CN.UTF-8", en},
        {nullptr, "C", "zh_CN.UTF-8", "zh_CN.UTF-8", en},
        {nullptr, "zh_CN.GB18030", "en_US.UTF-8", "C", zh},
        {nullptr, "", "", "zh_CN.UTF-8", zh},
        {"en", "zh_CN.UTF-8", nullptr, "zh_CN.UTF-8", en},
        {"zh", "C", nullptr, "en_US.UTF-8", zh},
        {"zh", nullptr, nullptr, nullptr, zh},
        {"", nullptr, nullptr, "zh_CN.UTF-8", zh},
        {"fr", nullptr, nullptr, "zh_CN.UTF-8", zh},
        {"zh_CN", nullptr, nullptr, "en_US.UTF-8", en},
    };
    // Every case sets all four variables and unsets those given as nullptr, so no value leaks in
    // from the previous case.
    for (const Case& c : cases) {
        put("PELORIN_LANG", c.pelorinLang);
        put("LC_ALL", c.lcAll);
        put("LC_MESSAGES", c.lcMessages);
        put("LANG", c.lang);
        SCOPED_TRACE(::testing::Message() << "PELORIN_LANG=" << (c.pelorinLang ? c.pelorinLang : "(unset)")
                                          << " LC_ALL=" << (c.lcAll ? c.lcAll : "(unset)")
                                          << " LC_MESSAGES=" << (c.lcMessages ? c.lcMessages : "(unset)")
                                          << " LANG=" << (c.lang ? c.lang : "(unset)"));
        // uiLanguageFromEnvironment is used here because uiLanguage would keep its first answer
        // for the whole process.
        EXPECT_EQ(uiLanguageFromEnvironment(), c.expected);
    }
}

// The language is decided once per process, so this runs in a fresh child process.
TEST_F(LanguageEnvironment, DecidedOnFirstUseThenOnlyBySetUiLanguage) {
    // The threadsafe style re-runs the test binary for the child, so the child starts with no
    // language decided yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // LoadString(6006) is the first use, so PELORIN_LANG=zh must fix Chinese. Switching the
    // variable to en afterwards must change nothing, while setUiLanguage must. The exit code
    // carries the three results back to the parent.
    EXPECT_EXIT(
        {
            put("PELORIN_LANG", "zh");
            const bool firstUseReadsEnvironment = std::strcmp(LoadString(6006), "退出") == 0;
            put("PELORIN_LANG", "en");
            const bool laterChangesIgnored = uiLanguage() == UiLanguage::Chinese;
            setUiLanguage(UiLanguage::English);
            const bool overrideApplies = std::strcmp(LoadString(6006), "Exit") == 0;
            std::exit(firstUseReadsEnvironment && laterChangesIgnored && overrideApplies ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelorin
