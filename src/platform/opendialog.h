#pragma once

#include <QString>

class QWidget;

// The import dialog's settings and the chosen file.
class OpenDialog
{
public:
    QString FileName = QStringLiteral("*.txt");
    QString Filter = QStringLiteral("查询文件(*.txt)|*.txt");
    bool Execute(QWidget* owner);
};
