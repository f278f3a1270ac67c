// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "launcher/countrylist.h"
#include "launcher/rankdconf.h"

#include <QDialog>

class QComboBox;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The rank data settings a menu user may want, in Chinese: the countries whose lists are
// downloaded, the preferred country (whose rank the window shows as 中国排名), a proxy, and the
// download addresses (mirrors). 保存 writes them into rankd.conf, keeping every line it does not
// own; they apply at the next update (the preferred country at the next start).
class SettingsPage : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsPage(CountryList countries, QWidget* parent = nullptr);
    ~SettingsPage() override;

    // What the page shows, as it would be written.
    RankdSettings settings() const;
    // The first problem of what is entered, in Chinese; empty when it can be saved.
    QString problem() const;

signals:
    void saved(const RankdSettings& settings);

private:
    // The page from top to bottom: the countries, the other settings, the notes and the buttons.
    void buildLayout();
    QGroupBox* buildCountryBox();
    QFormLayout* buildForm();
    QHBoxLayout* buildButtons();
    void showSettings(const RankdSettings& settings);
    void filter(const QString& text);
    void countriesChanged();
    void restoreDefaults();
    void save();

    CountryList m_countryList;
    QLineEdit* m_filter = nullptr;
    QListWidget* m_countries = nullptr;
    QLabel* m_chosen = nullptr;
    QComboBox* m_prefer = nullptr;
    QLineEdit* m_proxy = nullptr;
    QPlainTextEdit* m_tranco = nullptr;
    QPlainTextEdit* m_crux = nullptr;
    QLabel* m_problem = nullptr;
    QPushButton* m_save = nullptr;
    QString m_preferred; // kept while the countries change
};
