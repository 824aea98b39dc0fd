// Runs the program's close once every popup menu, modal message box and
// dialog has ended.
//
// A close can be asked for at any moment: a signal or a queued call is
// delivered by whatever event loop runs, which may be the loop of a menu or
// a modal box some page opened. Tearing the pages down there would delete
// the widgets that the nested loop and its caller still use. So a request
// first ends every popup and modal widget (a dialog is rejected, as if the
// user had pressed Cancel), then waits until the nested loops have returned
// to the main one, and only then runs the close. Dialogs added later need
// nothing of their own to take part.
#pragma once

#include <QObject>
#include <functional>

namespace pelorin {

class NestedLoopClose : public QObject {
    Q_OBJECT
  public:
    NestedLoopClose(std::function<void()> close, QObject* parent = nullptr);

    // Runs the close now when no nested loop is running, else as soon as
    // the nested loops have ended. Further requests are ignored.
    void request();
    bool requested() const { return m_requested; }

    // Ends every open popup menu and modal widget of the application.
    static void dismissNestedWidgets();
    // True while a popup or modal widget is open or an event loop runs inside
    // the main one.
    static bool insideNestedLoop();

  private:
    void attempt();

    std::function<void()> m_close;
    bool m_requested = false;
    bool m_done = false;
};

} // namespace pelorin
