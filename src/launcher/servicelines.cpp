// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/servicelines.h"

#include <QList>

// Turns single lines of the service's and the updater's text output into values, with nullopt for
// a line that is not recognised. Each parser stands alone and keeps no state, so a caller can
// offer one line to several of them in turn, as RankService does with serving and notice lines.
// Serving and notice lines are key=value fields in any order, and unknown keys are skipped;
// progress lines are a word followed by fields whose position matters.
std::optional<ServedSet> parseServingLine(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    if (!text.startsWith("serving "))
        return std::nullopt;
    ServedSet set;
    bool sawLists = false;
    // For "serving lists=bundled age=12 countries=CN,JP" the fields start after the 8 characters
    // of "serving ". Two spaces in a row make an empty field, which has no '=' and so rejects the
    // whole line.
    for (const QByteArray& field : text.mid(8).split(' ')) {
        const auto eq = field.indexOf('=');
        // The first '=' ends the key, so a value may contain more of them; a field that starts
        // with '=' has no key and is refused.
        if (eq <= 0)
            return std::nullopt;
        const QByteArray key = field.left(eq);
        const QString value = QString::fromUtf8(field.mid(eq + 1));
        if (key == "lists") {
            set.lists = value;
            sawLists = true;
        } else if (key == "date" && value != QLatin1String("unknown")) {
            // "unknown" never gets here: it matches no branch and leaves the date unset, just as
            // it leaves age at -1. Any other text that is not a date rejects the line.
            const QDate date = QDate::fromString(value, Qt::ISODate);
            if (!date.isValid())
                return std::nullopt;
            set.date = date;
        } else if (key == "age" && value != QLatin1String("unknown")) {
            bool ok = false;
            set.age = value.toInt(&ok);
            if (!ok)
                return std::nullopt;
        } else if (key == "world") {
            set.world = value.toLongLong();
        } else if (key == "countries" && value != QLatin1String("none")) {
            // "none" leaves the list empty instead of adding a country of that name.
            set.countries = value.split(QLatin1Char(','));
        } else if (key == "preferred") {
            set.preferred = value;
        }
    }
    // lists is the one field a line must have; the others keep their defaults when absent.
    if (!sawLists)
        return std::nullopt;
    return set;
}

std::optional<UpdateProgress> parseProgressLine(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    const auto space = text.indexOf(' ');
    const QByteArray word = space < 0 ? text : text.left(space);
    const QString rest = space < 0 ? QString() : QString::fromUtf8(text.mid(space + 1));
    // Splitting an empty rest still gives one empty field, so a size of 1 does not prove that
    // there was an argument.
    const QStringList fields = rest.split(QLatin1Char(' '));
    UpdateProgress p;
    // Both stay false unless a branch below accepts the line, so an unknown word or a wrong number
    // of fields ends in nullopt.
    bool ok1 = false, ok2 = false;
    if (word == "file" && fields.size() >= 3) {
        p.kind = UpdateProgress::Kind::file;
        p.index = fields[0].toInt(&ok1);
        p.count = fields[1].toInt(&ok2);
        // The text is joined again with its spaces: "file 2 5 a b" gives index 2, count 5 and text
        // "a b".
        p.text = fields.mid(2).join(QLatin1Char(' '));
    } else if (word == "bytes" && fields.size() == 4) {
        p.kind = UpdateProgress::Kind::bytes;
        p.index = fields[0].toInt(&ok1);
        p.count = fields[1].toInt(&ok2);
        bool ok3 = false;
        p.soFar = fields[2].toLongLong(&ok3);
        // "bytes 2 5 4096 unknown" gives soFar 4096 and total -1, so a missing size differs from a
        // size of 0.
        p.total = fields[3] == QLatin1String("unknown") ? -1 : fields[3].toLongLong();
        ok2 = ok2 && ok3;
    } else if (word == "checking" && rest.isEmpty()) {
        p.kind = UpdateProgress::Kind::checking;
        ok1 = ok2 = true;
    } else if (word == "indexing" && rest.isEmpty()) {
        p.kind = UpdateProgress::Kind::indexing;
        ok1 = ok2 = true;
    } else if (word == "done") {
        p.kind = UpdateProgress::Kind::done;
        p.text = rest;
        ok1 = ok2 = true;
    } else if (word == "failed") {
        p.kind = UpdateProgress::Kind::failed;
        p.text = rest;
        ok1 = ok2 = true;
    } else if ((word == "proxy" || word == "kept") && fields.size() >= 2) {
        p.kind = word == "proxy" ? UpdateProgress::Kind::proxy : UpdateProgress::Kind::kept;
        p.text = fields[0];
        p.from = fields.mid(1).join(QLatin1Char(' '));
        ok1 = ok2 = true;
    } else if (word == "left-out" && fields.size() == 1 && !rest.isEmpty()) {
        p.kind = UpdateProgress::Kind::leftOut;
        p.text = rest;
        ok1 = ok2 = true;
    } else if (word == "short-world" && fields.size() == 2) {
        p.kind = UpdateProgress::Kind::shortWorld;
        // Here soFar and total carry the line's two numbers, not byte counts.
        p.soFar = fields[0].toLongLong(&ok1);
        p.total = fields[1].toLongLong(&ok2);
    }
    if (!ok1 || !ok2)
        return std::nullopt;
    return p;
}

std::optional<ServiceNotice> parseNoticeLine(const QByteArray& line)
{
    // Even an empty line gives one word, so first() is valid; the empty word then fails the check
    // below.
    const QList<QByteArray> words = line.trimmed().split(' ');
    ServiceNotice notice;
    notice.word = QString::fromLatin1(words.first());
    if (notice.word != QLatin1String("not-serving") && notice.word != QLatin1String("fallback") &&
        notice.word != QLatin1String("update-failed"))
        return std::nullopt;
    for (const QByteArray& field : words.mid(1)) {
        const auto eq = field.indexOf('=');
        if (eq <= 0)
            return std::nullopt;
        const QByteArray key = field.left(eq);
        // Decoded only after the split, so a value can carry spaces: "detail=no%20file" becomes
        // "no file" and remains one field.
        const QString value = QString::fromUtf8(QByteArray::fromPercentEncoding(field.mid(eq + 1)));
        if (key == "reason")
            notice.reason = value;
        else if (key == "file")
            notice.file = value;
        else if (key == "line")
            notice.line = value.toInt();
        else if (key == "key")
            notice.key = value;
        else if (key == "detail")
            notice.detail = value;
        else if (key == "at")
            notice.at = value;
        else if (key == "world")
            notice.world = value.toLongLong();
        else if (key == "in-use")
            notice.inUse = value.toLongLong();
    }
    return notice;
}
