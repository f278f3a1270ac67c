// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "launcher/servicelines.h"

#include <QString>

// What went wrong, in a user's words, for a line the service said (servicelines.h): the service
// could not start, serves the bundled lists in place of a damaged set, or the last update failed.
struct ProblemText
{
    QString title;   // of the dialog
    QString summary; // what happened and what it means, in plain words
    QString advice;  // what the buttons below it do
    QString detail;  // the service's own words, behind 详细信息
};

ProblemText describeProblem(const ServiceNotice& notice);

// The fault of one settings line in plain words: its key and the service's reason for it.
QString settingsFault(const QString& key, const QString& reason);

// What is wrong with a list file, in plain words, from the service's message about it.
QString listFault(const QString& detail);

// "2026-12-01 11:00" in local time, for the UTC time of an update-failed line.
QString localTime(const QString& utc);
