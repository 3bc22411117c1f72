#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace rw {

// Text folded for search: case folded and without accents, so "Café" and "CAFE" both read "cafe".
QString foldForSearch(const QString& text);
// Whether a folded title contains a folded query; an empty query matches everything.
bool matchesSearch(const QString& foldedTitle, const QString& foldedQuery);

// The downloads list filtered by the search text over the titles. The titles are folded once, by the list
// model, so a keystroke is plain comparisons. A download that joins the list after the text was typed shows
// whatever its title until the text changes again: a filter set for older records never hides a new one.
class DownloadsListFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setSearchText(const QString& text);
    QString searchText() const { return m_text; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_text;
    QString m_folded;
    quint64 m_arrivalsShownFrom = 0;
};

} // namespace rw
