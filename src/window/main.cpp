// SPDX-License-Identifier: GPL-3.0-or-later
#include "looks/translations.h"
#include "runtime/application.h"
#include "window/unit1.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    // The program reads no command line, and neither does Qt for it: Qt gets the program's name
    // alone, so its options (-platform, -stylesheet, -reverse, -qwindowtitle...) change nothing.
    // Qt's environment variables still apply.
    char name[] = "quorvane";
    char* qtArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
    int qtArgc = 1;
    Application app(qtArgc, qtArgv);
    installQtChinese(app);
    app.Title = QStringLiteral("Quorvane");
    app.setDesktopFileName(QStringLiteral("org.harrowmint.Quorvane"));

    int exitCode = 0;
    {
        TForm1 form;
        form.show();
        exitCode = app.exec();

        // From here on no worker call is served. Workers that cannot leave at once are not awaited:
        // the process ends without running static destructors under their feet.
        if (!app.endWorkers()) {
            std::fflush(nullptr);
            std::_Exit(exitCode);
        }
    }
    return exitCode;
}
