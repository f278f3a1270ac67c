// SPDX-License-Identifier: GPL-3.0-or-later
#include "textview/model/linerules.h"

namespace textview {

QString normaliseLineBreaks(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    // One pass in place; LF CR is two breaks.
    QChar* const begin = text.data();
    const QChar* const end = begin + text.size();
    QChar* out = begin;
    for (const QChar* in = begin; in != end; ++in) {
        if (*in == u'\r') {
            *out++ = u'\n';
            if (in + 1 != end && in[1] == u'\n')
                ++in;
        } else {
            *out++ = *in;
        }
    }
    text.truncate(out - begin);
    return text;
}

} // namespace textview
