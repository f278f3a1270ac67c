// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/application.h"
#include "platform/translations.h"
#include "unit1.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    Application app(argc, argv);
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
