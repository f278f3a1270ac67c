// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/problemtext.h"

#include "launcher/updatedialog.h"

#include <QDateTime>
#include <QDir>
#include <QLocale>
#include <QRegularExpression>

namespace {

// A path as the system writes it, which a narrow label may break after any separator.
QString shown(const QString& file)
{
    QString text = QDir::toNativeSeparators(file);
    const QChar separator = QDir::separator();
    // The zero-width space is invisible but part of the string, so the result is for display only
    // and no longer names the file.
    text.replace(separator, QString(separator) + QChar(0x200B));
    return text;
}

// The value the service quotes back: "prefer-country China: expected ..." gives "China".
QString quotedValue(const QString& key, const QString& reason)
{
    if (!reason.startsWith(key + QLatin1Char(' ')))
        return {};
    const auto rest = reason.mid(key.size() + 1);
    // Without a ": " indexOf gives -1, and left(-1) returns the whole rest, so "prefer-country
    // China" still gives "China".
    return rest.left(rest.indexOf(QLatin1String(": ")));
}

} // namespace

// Turns the service's English reason into one Chinese sentence. Faults known by their wording are
// tested first, since they concern the line or the file whatever its key; only then does the key
// decide, and an unlisted key gets the general sentence at the end. The phrases must match what
// the service writes.
QString settingsFault(const QString& key, const QString& reason)
{
    // Empty when the reason does not begin with the key and a space; the sentences that quote it
    // then show empty quotation marks.
    const QString value = quotedValue(key, reason);
    if (reason.startsWith(QLatin1String("unknown setting")))
        return QStringLiteral("没有名为“%1”的设置项。").arg(key);
    if (reason.startsWith(QLatin1String("sections are not used")))
        return QStringLiteral("这里不用 [节] 的写法，请把各项设置直接写在文件开头。");
    if (reason.contains(QLatin1String("only the section [rankd] is read")))
        return QStringLiteral("设置须写在 [rankd] 一节之下。");
    if (reason.contains(QLatin1String("expected \"key = value\"")))
        return QStringLiteral("这一行不是“名称 = 值”的写法。");
    if (reason.contains(QLatin1String("cannot read")))
        return QStringLiteral("无法读取这个文件。");
    if (key == QLatin1String("prefer-country") || key == QLatin1String("countries"))
        return QStringLiteral("“%1”不是国家代码：国家要写成两个字母的代码，例如中国写 CN，美国写 US。")
            .arg(value);
    if (key == QLatin1String("proxy"))
        return QStringLiteral("代理地址“%1”不能使用：应以 http://、https:// 或 socks5h:// 开头，"
                              "例如 http://127.0.0.1:7890。")
            .arg(value);
    if (key == QLatin1String("any-country"))
        return QStringLiteral("any-country 只能是 true 或 false。");
    if (key.endsWith(QLatin1String("-time-limit")) || key == QLatin1String("max-rows"))
        return QStringLiteral("“%1”不是这一项能用的数字。").arg(value);
    return QStringLiteral("“%1”一项的值不能使用。").arg(key);
}

// The first match wins, so the order matters: a detail that says the file is damaged and also
// gives a line number is reported as damaged, and one with both a line number and "more than" is
// reported by its line.
QString listFault(const QString& detail)
{
    if (detail.contains(QLatin1String("cannot open")))
        return QStringLiteral("文件不存在或无法打开。");
    if (detail.contains(QLatin1String("cut short")) || detail.contains(QLatin1String("damaged")))
        return QStringLiteral("文件不完整或已损坏。");
    // Finds the number between two colons and a space: "list.csv:12: bad rank" gives 12. It is
    // static so that the pattern is compiled once.
    static const QRegularExpression lineNumber(QStringLiteral(":(\\d+): "));
    if (const auto match = lineNumber.match(detail); match.hasMatch())
        return QStringLiteral("文件第 %1 行的格式不对。").arg(match.captured(1));
    if (detail.contains(QLatin1String("more than")))
        return QStringLiteral("文件太大，超过了允许的行数。");
    return QStringLiteral("文件的内容不是可用的排名列表。");
}

QString localTime(const QString& utc)
{
    // A time ending in Z is read as UTC: 2024-05-01T10:00:00Z shows as 2024-05-01 18:00 in China.
    // Text that is not an ISO date is shown as it came.
    const QDateTime at = QDateTime::fromString(utc, Qt::ISODate);
    return at.isValid() ? at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : utc;
}

// Builds title, summary and advice from the notice's word, then from its reason. The two warnings
// return early, as the service is still serving then; any other word is taken as a failure to
// start. The service's own words go into detail untranslated.
ProblemText describeProblem(const ServiceNotice& notice)
{
    ProblemText text;
    text.detail = notice.detail;
    if (notice.word == QLatin1String("fallback")) {
        text.title = QStringLiteral("排名数据已损坏");
        // Both values go in through one arg call, so a "%2" within a file name is not taken for a
        // placeholder. listFault ends with its own full stop, which is why no punctuation follows
        // %2.
        text.summary = QStringLiteral("下载的排名数据已损坏：%1 %2现在临时使用随软件附带的排名数据，"
                                      "只有前 500 个网站，多数网站会显示“暂无排行信息”。")
                           .arg(shown(notice.file), listFault(notice.detail));
        text.advice = QStringLiteral("重新下载排名数据即可恢复。");
        return text;
    }
    if (notice.word == QLatin1String("update-failed")) {
        text.title = QStringLiteral("上次更新排名数据失败");
        // Both figures are -1 unless the notice gave them, so this branch is for a refused short
        // world list; other failures are explained by failureReason below.
        if (notice.world >= 0 && notice.inUse >= 0) {
            const QLocale chinese(QLocale::Chinese, QLocale::China);
            text.summary = QStringLiteral("%1 在后台更新排名数据时，新下载的世界排名只有 %2 个网站，"
                                          "不到现在使用的 %3 个的一半，可能下载不完整，所以没有换用，"
                                          "仍在使用原来的排名数据。")
                               .arg(localTime(notice.at), chinese.toString(notice.world),
                                    chinese.toString(notice.inUse));
            text.advice = QStringLiteral("如果确认新的列表没有问题，可以选择“仍然使用”。");
        } else {
            text.summary = QStringLiteral("%1 在后台更新排名数据时失败：%2仍在使用原来的排名数据。")
                               .arg(localTime(notice.at), failureReason(notice.detail));
            text.advice = QStringLiteral("可以现在重新下载。");
        }
        return text;
    }
    text.title = QStringLiteral("Quorvane 无法启动");
    if (notice.reason == QLatin1String("settings")) {
        const QString where =
            notice.line > 0
                ? QStringLiteral("设置文件 %1 第 %2 行有误：").arg(shown(notice.file)).arg(notice.line)
                : QStringLiteral("设置文件 %1 中的“%2”一项有误：").arg(shown(notice.file), notice.key);
        text.summary = where + settingsFault(notice.key, notice.detail);
        text.advice = QStringLiteral("可以打开设置文件改正后重试，或者这一次不读设置文件，"
                                     "使用随软件附带的排名数据启动。");
    } else if (notice.reason == QLatin1String("lists")) {
        text.summary =
            QStringLiteral("排名列表 %1 无法使用：%2").arg(shown(notice.file), listFault(notice.detail));
        text.advice = QStringLiteral("可以改用随软件附带的排名数据启动。");
    } else {
        // Reasons such as usage and other end here: only the detail says more.
        text.summary = QStringLiteral("排名服务无法启动。");
        text.advice = QStringLiteral("可以重试；如果问题仍在，请查看详细信息。");
    }
    return text;
}
