// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "childprocess.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <string>

// Running quorvane-rankd in the tests of its update and its start: its own data folder (and
// settings folder) for each run, its output whole.
namespace rankdtest {

// "202612" for this month, "202611" for `back` = 1 ...
inline std::string month(int back)
{
    const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
    const std::chrono::year_month_day ymd{today};
    const auto ym = std::chrono::year_month{ymd.year(), ymd.month()} - std::chrono::months(back);
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02u", int(ym.year()), unsigned(ym.month()));
    return text;
}

// "2026-12" for this month ...
inline QString dashedMonth(int back)
{
    return QString::fromStdString(month(back)).insert(4, '-');
}

struct Run
{
    int exitCode = -1;
    QString errors;
    QString output;
};

// Starts it with `dataHome` as XDG_DATA_HOME and the variables of `env` set ("" unsets).
inline void startRankd(QProcess& process, const QString& executable, const QString& dataHome,
                       const QStringList& args, const QMap<QString, QString>& env = {})
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isEmpty())
            environment.remove(it.key());
        else
            environment.insert(it.key(), it.value());
    }
    process.setProcessEnvironment(environment);
    startTiedToParent(process, executable, args);
}

// Runs it to its end, started as startRankd() starts it. The exit code of one that was killed is
// 128 + the signal, as a shell gives it.
inline Run runRankd(const QString& executable, const QString& dataHome, const QStringList& args,
                    const QMap<QString, QString>& env = {})
{
    QProcess process;
    startRankd(process, executable, dataHome, args, env);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode(),
            QString::fromUtf8(process.readAllStandardError()),
            QString::fromUtf8(process.readAllStandardOutput())};
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The fields of a "WORD key=value ..." line of the service, values decoded; empty for another line.
inline QMap<QString, QString> noticeFields(const QString& line, const QString& word)
{
    QMap<QString, QString> fields;
    const auto words = line.trimmed().split(' ');
    if (words.value(0) != word)
        return fields;
    fields["word"] = word;
    for (const auto& field : words.mid(1)) {
        const auto eq = field.indexOf('=');
        fields[field.left(eq)] =
            QString::fromUtf8(QByteArray::fromPercentEncoding(field.mid(eq + 1).toUtf8()));
    }
    return fields;
}

// A self-signed certificate for 127.0.0.1 and its key, made by openssl as cert.pem and key.pem in
// `folder`; the reason when it could not be made.
inline QString makeLoopbackCertificate(const QString& folder)
{
    QProcess openssl;
    openssl.start("openssl",
                  {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                   "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                   "-keyout", folder + "/key.pem", "-out", folder + "/cert.pem"});
    if (!openssl.waitForFinished(30000))
        return "openssl did not finish";
    return openssl.exitCode() == 0 ? QString() : QString::fromUtf8(openssl.readAllStandardError());
}

} // namespace rankdtest
