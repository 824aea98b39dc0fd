// Helpers shared by the page tests: the page's list rows and labels.
#pragma once

#include "playback/replay.h"
#include "tests/support/gui_wait.h"

#include <QLabel>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace pelorin::test {

using namespace std::chrono_literals;

inline std::vector<std::string> rowTexts(const RePlay& page) {
    std::vector<std::string> rows;
    for (int i = 0; i < page.RecordList()->topLevelItemCount(); ++i)
        rows.push_back(page.RecordList()->topLevelItem(i)->text(0).toStdString());
    return rows;
}

inline QString labelText(const RePlay& page, int id) {
    return static_cast<QLabel*>(page.Control(id))->text();
}

// A remote search is over once its steps are done and the page's timer has
// taken the result: the step text is gone from label 1033.
inline bool searchDone(const RePlay& page) {
    return !page.Searching() && !labelText(page, RePlay::IDC_PROGRESS_TEXT).startsWith("Total 6 steps");
}

} // namespace pelorin::test
