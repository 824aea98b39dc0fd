/*
 * Installs a Qt message handler for the time QApplication is being built. The first message from a
 * qt.qpa category is kept in g_reason, and later platform messages are dropped. A fatal message
 * becomes one stderr line that names that kept reason, then exit status 1; other messages go to
 * stderr unchanged. end() or the destructor puts the earlier handler back, once.
 */
#include "app/window_system_failure.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pelorin {
namespace {

// Qt's first complaint from its platform layer, kept to say why.
char g_reason[256];

void ReportWindowSystemFailure(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const bool platformMessage = context.category && std::strncmp(context.category, "qt.qpa", 6) == 0;
    if (type == QtFatalMsg) {
        const QByteArray why = g_reason[0] ? QByteArray(g_reason) : message.toLocal8Bit();
        std::fprintf(stderr,
                     "pelorin: cannot reach the graphical session (%s); to run without one, start it as "
                     "QT_QPA_PLATFORM=offscreen pelorin\n",
                     why.constData());
        std::fflush(stderr);
        // _Exit ends the process at once, skipping atexit handlers and static destructors.
        std::_Exit(1);
    }
    if (platformMessage) {
        if (!g_reason[0]) std::snprintf(g_reason, sizeof g_reason, "%s", message.toLocal8Bit().constData());
        return;
    }
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

WindowSystemFailureReport::WindowSystemFailureReport() {
    g_reason[0] = 0;
    m_previous = qInstallMessageHandler(ReportWindowSystemFailure);
}

WindowSystemFailureReport::~WindowSystemFailureReport() {
    end();
}

void WindowSystemFailureReport::end() {
    if (!m_active) return;
    m_active = false;
    qInstallMessageHandler(m_previous);
}

} // namespace pelorin
