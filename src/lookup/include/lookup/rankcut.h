// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The world rank: from "POPULARITY", the piece from "TEXT" up to "SOURCE=", without quotes and
// "TEXT=". Empty when the reply holds no "POPULARITY".
QString worldText(const QString& reply);

// The first country rank: from "COUNTRY CODE=", the piece from "RANK=" up to "/>", without quotes
// and "RANK=".
QString countryText(const QString& reply);

// "domain  世界排名:<world>  中国排名:<country>" when the reply holds "COUNTRY CODE=",
// otherwise "domain  暂无排行信息".
QString resultLine(const QString& domain, const QString& reply);
