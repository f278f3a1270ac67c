// SPDX-License-Identifier: GPL-3.0-or-later
#include "launcher/settingspage.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shows the rank data settings in a dialog and writes them back when the user saves.
// showSettings() fills the widgets, which then hold the state being edited, and settings() reads
// them back, leaving defaults empty. The ticks in the country list drive the rest:
// countriesChanged() rebuilds the choice of preferred country, the summary and the problem text
// from them. m_preferred remembers the country wanted, apart from what the combo box can show at
// the moment. save() writes only when problem() finds nothing.
QStringList linesOf(const QPlainTextEdit* edit)
{
    QStringList lines;
    for (const auto& line : edit->toPlainText().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

// An address list equal to the service's default is left out of the file, so that a later
// version's defaults apply.
QStringList unlessDefault(const QStringList& list, const QStringList& defaults)
{
    return list == defaults ? QStringList() : list;
}

QLabel* hint(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    // A palette role rather than a fixed colour, so the hint follows light and dark themes.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

SettingsPage::SettingsPage(CountryList countries, QWidget* parent)
    : QDialog(parent), m_countryList(std::move(countries))
{
    setWindowTitle(QStringLiteral("排名数据设置"));
    setObjectName(QStringLiteral("settings"));
    // The widgets must exist before showSettings() fills them.
    buildLayout();
    showSettings(readRankdSettings());
}

SettingsPage::~SettingsPage() = default;

void SettingsPage::buildLayout()
{
    QGroupBox* countryBox = buildCountryBox();
    QFormLayout* form = buildForm();

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #b00000"));
    auto* applies = hint(QStringLiteral("保存后，国家、代理和下载地址在下次更新排名数据时生效，"
                                        "首选国家在下次打开 Quorvane 时生效。"),
                         this);
    applies->setObjectName(QStringLiteral("applies"));
    QHBoxLayout* buttons = buildButtons();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(countryBox, 1);
    layout->addLayout(form);
    layout->addWidget(applies);
    layout->addWidget(m_problem);
    layout->addLayout(buttons);
    resize(480, 620);
}

QGroupBox* SettingsPage::buildCountryBox()
{
    auto* countryBox = new QGroupBox(QStringLiteral("下载哪些国家的排名"), this);
    m_filter = new QLineEdit(countryBox);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setPlaceholderText(QStringLiteral("查找国家或代码，例如 日本 或 JP"));
    m_filter->setClearButtonEnabled(true);
    m_countries = new QListWidget(countryBox);
    m_countries->setObjectName(QStringLiteral("countries"));
    for (const auto& country : m_countryList.countries()) {
        auto* item =
            new QListWidgetItem(QStringLiteral("%1（%2）").arg(country.name, country.code), m_countries);
        // The visible text is for reading and filtering, such as 日本（JP）; the code kept here is
        // what the other methods compare and save.
        item->setData(Qt::UserRole, country.code);
        // Without the selectable flag a row can only be ticked, so a highlighted row cannot be
        // mistaken for a chosen one.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    m_countries->setMinimumHeight(fontMetrics().lineSpacing() * 8);
    m_chosen = new QLabel(countryBox);
    m_chosen->setObjectName(QStringLiteral("chosen"));
    m_chosen->setWordWrap(true);
    auto* defaults = new QPushButton(QStringLiteral("恢复默认"), countryBox);
    defaults->setObjectName(QStringLiteral("defaults"));
    auto* chosenRow = new QHBoxLayout;
    chosenRow->addWidget(m_chosen, 1);
    chosenRow->addWidget(defaults);
    auto* countryLayout = new QVBoxLayout(countryBox);
    countryLayout->addWidget(m_filter);
    countryLayout->addWidget(m_countries);
    countryLayout->addLayout(chosenRow);

    connect(m_filter, &QLineEdit::textChanged, this, &SettingsPage::filter);
    // Connected after the rows are filled in: countriesChanged() uses m_prefer and m_problem,
    // which are not yet created while this box is being built.
    connect(m_countries, &QListWidget::itemChanged, this, &SettingsPage::countriesChanged);
    connect(defaults, &QPushButton::clicked, this, &SettingsPage::restoreDefaults);
    return countryBox;
}

QFormLayout* SettingsPage::buildForm()
{
    m_prefer = new QComboBox(this);
    m_prefer->setObjectName(QStringLiteral("prefer"));
    m_proxy = new QLineEdit(this);
    m_proxy->setObjectName(QStringLiteral("proxy"));
    m_proxy->setPlaceholderText(QStringLiteral("留空：使用系统的代理设置"));
    m_tranco = new QPlainTextEdit(this);
    m_tranco->setObjectName(QStringLiteral("tranco"));
    m_crux = new QPlainTextEdit(this);
    m_crux->setObjectName(QStringLiteral("crux"));
    for (auto* edit : {m_tranco, m_crux}) {
        edit->setFixedHeight(fontMetrics().lineSpacing() * 3 + 10);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        // Tab moves to the next field, since a tab character has no use in an address list.
        edit->setTabChangesFocus(true);
    }
    // The defaults appear as grey placeholder text, so an empty box shows which addresses it
    // stands for.
    m_tranco->setPlaceholderText(defaultTrancoUrls().join(QLatin1Char('\n')));
    m_crux->setPlaceholderText(defaultCruxUrls().join(QLatin1Char('\n')));

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(QStringLiteral("首选国家"), m_prefer);
    form->addRow(QString(), hint(QStringLiteral("窗口中的“中国排名”显示这个国家的排名；只有这个国家的"
                                                "列表中有的网站才显示排名。"),
                                 this));
    form->addRow(QStringLiteral("代理"), m_proxy);
    form->addRow(QString(),
                 hint(QStringLiteral("例如 http://127.0.0.1:7890 或 socks5h://127.0.0.1:1080。"), this));
    form->addRow(QStringLiteral("世界排名下载地址"), m_tranco);
    form->addRow(QStringLiteral("国家排名下载地址"), m_crux);
    form->addRow(QString(), hint(QStringLiteral("每行一个地址，依次尝试；留空使用默认地址。"), this));

    // activated comes only from the user's own choice, not from changes made in code. The refills
    // in countriesChanged() therefore cannot overwrite m_preferred.
    connect(m_prefer, &QComboBox::activated, this,
            [this] { m_preferred = m_prefer->currentData().toString(); });
    return form;
}

QHBoxLayout* SettingsPage::buildButtons()
{
    m_save = new QPushButton(QStringLiteral("保存"), this);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(cancel);

    connect(m_save, &QPushButton::clicked, this, &SettingsPage::save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return buttons;
}

void SettingsPage::showSettings(const RankdSettings& settings)
{
    // An empty list in the settings means the default set, and an empty preferred country means
    // CN; settings() writes them the same way.
    const QStringList chosen = settings.countries.isEmpty() ? defaultCountries() : settings.countries;
    m_preferred = settings.preferCountry.isEmpty() ? QStringLiteral("CN") : settings.preferCountry;
    // Keeps each tick from running countriesChanged(), which would rebuild the combo box once per
    // changed row. It is called once at the end instead.
    const QSignalBlocker quiet(m_countries);
    for (int i = 0; i < m_countries->count(); ++i) {
        auto* item = m_countries->item(i);
        item->setCheckState(chosen.contains(item->data(Qt::UserRole).toString()) ? Qt::Checked
                                                                                 : Qt::Unchecked);
    }
    m_proxy->setText(settings.proxy);
    m_tranco->setPlainText(settings.trancoUrls.join(QLatin1Char('\n')));
    m_crux->setPlainText(settings.cruxUrls.join(QLatin1Char('\n')));
    // Last, because it also runs problem(), which reads the proxy and address fields set above.
    countriesChanged();
}

void SettingsPage::filter(const QString& text)
{
    const QString wanted = text.trimmed();
    for (int i = 0; i < m_countries->count(); ++i) {
        auto* item = m_countries->item(i);
        // Hiding a row leaves its tick alone, so chosen countries still count and are saved while
        // the filter hides them. The row's text holds both name and code, so "jp" finds 日本（JP）.
        item->setHidden(!wanted.isEmpty() && !item->text().contains(wanted, Qt::CaseInsensitive));
    }
}

void SettingsPage::countriesChanged()
{
    // Clearing and refilling would otherwise announce index changes that the user did not make.
    const QSignalBlocker quiet(m_prefer);
    m_prefer->clear();
    int chosen = 0;
    for (int i = 0; i < m_countries->count(); ++i) {
        const auto* item = m_countries->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        ++chosen;
        const QString code = item->data(Qt::UserRole).toString();
        m_prefer->addItem(item->text(), code);
    }
    // A preferred country must be downloaded: it is the one an update cannot do without.
    const int at = m_prefer->findData(m_preferred);
    // When the wanted country is not ticked, the first ticked one is shown, but m_preferred keeps
    // the wish. With JP preferred, clearing JP's tick moves the box to another country, and
    // ticking it again brings JP back. With no country ticked the box is empty and has no current
    // entry.
    m_prefer->setCurrentIndex(at >= 0 ? at : 0);
    QStringList names;
    // The summary names at most six countries, each cut before its bracketed code. With eight
    // chosen it gives six names followed by 等, while the number shown is still 8.
    for (int i = 0; i < m_prefer->count() && i < 6; ++i)
        names << m_prefer->itemText(i).section(QStringLiteral("（"), 0, 0);
    const QString which = names.join(QStringLiteral("、")) + (chosen > 6 ? QStringLiteral("等") : QString());
    m_chosen->setText(chosen == 0 ? QStringLiteral("还没有选国家")
                                  : QStringLiteral("已选 %1 个国家：%2，每个约 5 MB").arg(chosen).arg(which));
    m_problem->setText(problem());
}

void SettingsPage::restoreDefaults()
{
    // The proxy is the user's own network, not a default of the data: it stays.
    const QString proxy = m_proxy->text();
    // The empty country fields become the default set and CN in showSettings().
    showSettings(RankdSettings{});
    m_proxy->setText(proxy);
}

RankdSettings SettingsPage::settings() const
{
    RankdSettings s;
    QStringList chosen;
    for (const auto& country : m_countryList.countries()) {
        for (int i = 0; i < m_countries->count(); ++i) {
            const auto* item = m_countries->item(i);
            if (item->checkState() == Qt::Checked && item->data(Qt::UserRole).toString() == country.code)
                chosen << country.code;
        }
    }
    // The file keeps the service's order for the default set, the preferred country first otherwise.
    const QString preferred = m_prefer->currentData().toString();
    QStringList sorted = chosen;
    QStringList defaults = defaultCountries();
    // Sorted copies are compared, so the order of the ticks does not matter and chosen keeps its
    // own order.
    std::sort(sorted.begin(), sorted.end());
    std::sort(defaults.begin(), defaults.end());
    // The default set with CN preferred is stored as an empty list. Any other choice is listed in
    // full: DE and JP with JP preferred become JP, DE. The default set with another preferred
    // country is also listed, with that country first.
    if (sorted == defaults && preferred == QLatin1String("CN"))
        chosen.clear();
    else if (chosen.removeAll(preferred) > 0)
        chosen.prepend(preferred);
    s.countries = chosen;
    // CN is the default, so it is left empty, which showSettings() reads back as CN.
    s.preferCountry = preferred == QLatin1String("CN") ? QString() : preferred;
    s.proxy = m_proxy->text().trimmed();
    // The comparison includes the order: the default addresses in another order are a choice of
    // the user's and are kept.
    s.trancoUrls = unlessDefault(linesOf(m_tranco), defaultTrancoUrls());
    s.cruxUrls = unlessDefault(linesOf(m_crux), defaultCruxUrls());
    return s;
}

QString SettingsPage::problem() const
{
    // The combo box has one entry for each ticked country, so its count tells whether one is
    // chosen.
    if (m_prefer->count() == 0)
        return QStringLiteral("请至少选一个国家。");
    // Trimmed as in settings(), so the text that is checked is the text that is saved.
    if (const auto why = proxyProblem(m_proxy->text().trimmed()); !why.isEmpty())
        return why + QStringLiteral("。");
    // Only the first problem found is returned; an empty result means the settings may be saved.
    for (const auto& url : linesOf(m_tranco) + linesOf(m_crux)) {
        if (const auto why = urlProblem(url); !why.isEmpty())
            return why + QStringLiteral("。");
    }
    return {};
}

void SettingsPage::save()
{
    // Checked again here because edits to the proxy and the addresses do not update the problem
    // text by themselves.
    const QString why = problem();
    m_problem->setText(why);
    if (!why.isEmpty())
        return;
    QString error;
    const auto s = settings();
    if (!writeRankdSettings(s, &error)) {
        // The dialog stays open, so nothing typed is lost and the user can try again.
        m_problem->setText(QStringLiteral("无法保存设置文件：") + error);
        return;
    }
    emit saved(s);
    accept();
}
