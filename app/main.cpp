#include "app/tessary.h"

int main(int argc, char** argv) {
    pelorin::CTessaryApp app(argc, argv);
    return app.InitInstance();
}
