/*
 * Answers options that need no window system first and exits with their non-negative code;
 * otherwise it runs the application and returns its result.
 */
#include "app/command_line.h"
#include "app/tessary.h"

int main(int argc, char** argv) {
    if (const int exitCode = pelorin::AnswerBeforeWindowSystem(argc, argv); exitCode >= 0) return exitCode;
    pelorin::CTessaryApp app(argc, argv);
    return app.InitInstance();
}
