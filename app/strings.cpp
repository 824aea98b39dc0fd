/*
 * Holds every user text in a compile-time table and returns its Chinese or English version. The
 * row for an id is found by subtracting 6000, with no search. A static_assert proves at build time
 * that the table lists each id from 6000 to 6104 exactly once, in order, with both texts
 * non-empty, and that is what makes the direct indexing correct. The one-argument LoadString takes
 * the language from uiLanguage on each call.
 */
#include "app/strings.h"

#include <iterator>
#include <string_view>

namespace pelorin {
namespace {

// One table row; both texts are UTF-8 string literals, so the pointers LoadString returns stay
// valid for the whole program.
struct UserText {
    // Must equal 6000 plus the row's position, which coversRangeInOrder checks.
    int id;
    const char* zh;
    const char* en;
};

// Every id of the range, in order and without gaps, so that an id is its own index.
// Odd spellings and full-width punctuation are the program's established wording: keep them.
constexpr UserText kUserTexts[] = {
    {6000, "关于Pelorin(&A)...", "About Pelorin(&A)..."},
    {6001, "视频预览", "Video preview"},
    {6002, "录像回放", "Record playback"},
    {6003, "系统配置", "System configuration"},
    {6004, "最小化", "minimize"},
    {6005, "最大化", "maximization"},
    {6006, "退出", "Exit"},
    {6007, "添加设备", "Add device"},
    {6008, "1窗口模式", "1Window"},
    {6009, "4窗口模式", "4Windows"},
    {6010, "6窗口模式", "6Windows"},
    {6011, "8窗口模式", "8Windows"},
    {6012, "9窗口模式", "9Windows"},
    {6013, "13窗口模式", "13Windows"},
    {6014, "16窗口模式", "16Windows"},
    {6015, "全屏", "Full screen"},
    {6016, "关闭视频", "Close video"},
    {6017, "打开视频", "Open video"},
    {6018, "关闭全部视频", "Close all video"},
    {6019, "抓拍", "Snapshot"},
    {6020, "修改设备", "Modify device"},
    {6021, "删除设备", "Delete device"},
    {6022, "开始录像", "Start record"},
    {6023, "停止录像", "Stop record"},
    {6024, "设备属性", "Device property"},
    {6025, "流畅", "Smooth"},
    {6026, "标清", "SD"},
    {6027, "高清", "HD"},
    {6028, "开启对讲", "Open intercom"},
    {6029, "停止对讲", "Stop interom"},
    {6030, "远程配置", "Remote configuration"},
    {6031, "录像模式", "Record mode"},
    {6032, "关闭", "Close"},
    {6033, "全时录像", "Full time record"},
    {6034, "报警录像", "Alarm record"},
    {6035, "计划录像", "Schedule record"},
    {6036, "低", "Low"},
    {6037, "中", "Middle"},
    {6038, "高", "High"},
    {6039, "设备没有链接，请稍等", "Device is not connected,please wait..."},
    {6040, "登录密码错误，请检查密码", "Login password error,please check"},
    {6041, "为了保护您的个人隐私，请先配置密码", "To protect your privacy,please enter a new password."},
    {6042, "录像配置", "Record configuration"},
    {6043, "报警配置", "Alarm configuration"},
    {6044, "存储卡配置", "TF-Card configuration"},
    {6045, "修改密码", "Password setting"},
    {6046, "刷新", "Refresh"},
    {6047, "刷新失败", "Refresh failure"},
    {6048, "旧密码", "Old password"},
    {6049, "新密码", "New password"},
    {6050, "设置", "Set"},
    {6051, "移动侦测灵敏度", "Motion detection sensitivity"},
    {6052, "密码不能为空", "Password cannot be empty"},
    {6053, "设备名称不能为空", "Device name cannot be empty"},
    {6054, "旧密码错误，请检查密码", "Old password error,please check"},
    {6055, "TF存储卡状态：", "TF-Card status："},
    {6056, "无卡", "No TF-Card"},
    {6057, "有卡", "Normal"},
    {6058, "格式化TF卡", "Format the TF-Card"},
    {6059, "格式化后丢失所有磁盘资料，确认格式化？",
     "It will clear your all of files,please make sure of format？"},
    {6060, "确认删除设备？", "Please make sure of device deleted？"},
    {6061, "设置失败", "Set failure"},
    {6062, "新密码不能与出厂密码相同！", "New password is not allowed to be the same as old one！"},
    {6063, "没有登录成功，请稍等重试", "Login unsuccessful,please have a try later."},
    {6064, "登录密码错误，请检查密码", "Login password error,please check"},
    {6065, "设备名称", "Device name"},
    {6066, "设备ID", "Device ID"},
    {6067, "设备密码", "Device password"},
    {6068, "搜索到新的局域网设备", "LAN Devices recently searched:"},
    {6069, "已添加的设备", "Devices added:"},
    {6070, "手动添加设备", "Add device by manual"},
    {6071, "设备忙，请稍后再试", "Device is busy,please have a try later."},
    {6072, "正在搜索，请稍后", "Device is being searched,please wait later..."},
    {6073, "无录像记录", "No records"},
    {6074, "%d年%02d月%02d日 %02d:%02d:%02d", "%d/%02d/%02d %02d:%02d:%02d"},
    {6075, "总共6步搜索，正进行第%d步", "Total 6 steps for search，%d step is being proceeding"},
    {6076, "录像存储路径", "Record save path"},
    {6077, "录像时长", "Record time "},
    {6078, "分钟", "Min"},
    {6079, "确定", "Confirm"},
    {6080, "取消", "Cancel"},
    {6081, "音频监听开关", "Audio ON/OFF"},
    {6082, "云台向上", "PTZ Up"},
    {6083, "云台向左", "PTZ Left"},
    {6084, "云台向右", "PTZ Right"},
    {6085, "云台向下", "PTZ Down"},
    {6086, "播放", "Play"},
    {6087, "停止", "Stop"},
    {6088, "设备信息", "Device Info"},
    {6089, "设备列表", "Device list"},
    {6090, "设备管理", "Device management"},
    {6091, "远程录像文件", "Remote file"},
    {6092, "本地录像文件", "Local file"},
    {6093, "全部录像", "All record"},
    {6094, "计划录像", "Schedule"},
    {6095, "报警录像", "Alarm"},
    {6096, "文件类型", "File type"},
    {6097, "录像属性", "Record type"},
    {6098, "搜索", "Search"},
    {6099, "时间", "Time"},
    {6100, "上一页", "preview page"},
    {6101, "下一页", "next page"},
    {6102, "设备正在预览，请关闭后删除", "camera is  living,please stop"},
    {6103, "录像路径太长，请选择短路径", "Record path is too long,please choose a shorter path"},
    {6104, "没有检测音频输入设备，请安装驱动", "No audio input device found,please install the driver"},
};

// Adding a text means appending a row and raising kLastId; otherwise the static_assert fails.
constexpr int kFirstId = 6000;
constexpr int kLastId = 6104;

// Evaluated by the compiler. The row count must be kLastId - kFirstId + 1 = 105, row i must carry
// id 6000 + i, and neither text may be empty.
constexpr bool coversRangeInOrder() {
    if (std::size(kUserTexts) != kLastId - kFirstId + 1) return false;
    for (int i = 0; i < static_cast<int>(std::size(kUserTexts)); ++i) {
        const UserText& t = kUserTexts[i];
        if (t.id != kFirstId + i || std::string_view(t.zh).empty() || std::string_view(t.en).empty())
            return false;
    }
    return true;
}
// A missing, duplicated or out-of-order row stops the build, so LoadString can never return
// another id's text.
static_assert(coversRangeInOrder(), "user texts must list every id once, in order, with both languages");

} // namespace

// The range check comes before any index is computed, so ids outside 6000-6104 give an empty
// literal instead of reading past the table; for example, id 6032 reads row 32.
const char* LoadString(int id, UiLanguage language) {
    if (id < kFirstId || id > kLastId) return "";
    const UserText& text = kUserTexts[id - kFirstId];
    // Any language other than Chinese gets the English text.
    return language == UiLanguage::Chinese ? text.zh : text.en;
}

// The language is read on every call, so a later setUiLanguage affects the next text returned.
const char* LoadString(int id) {
    return LoadString(id, uiLanguage());
}

} // namespace pelorin
