#include "window/DownloadsListFilterModel.h"

#include "window/DownloadsListModel.h"

namespace rw {

QString foldForSearch(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

bool matchesSearch(const QString& foldedTitle, const QString& foldedQuery)
{
    return foldedQuery.isEmpty() || foldedTitle.contains(foldedQuery);
}

void DownloadsListFilterModel::setSearchText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_folded = foldForSearch(text);
    if (const auto* list = qobject_cast<const DownloadsListModel*>(sourceModel()))
        m_arrivalsShownFrom = list->nextArrival();
    // One layout change for the whole list: filtering row by row would have the table take each removed
    // range apart on its own, which grows with the square of the list and stalls a keystroke over a
    // long list.
    invalidate();
}

bool DownloadsListFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_folded.isEmpty())
        return true;
    if (const auto* list = qobject_cast<const DownloadsListModel*>(sourceModel()))
        return list->arrivalAt(sourceRow) >= m_arrivalsShownFrom
            || matchesSearch(list->foldedTitleAt(sourceRow), m_folded);
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return matchesSearch(foldForSearch(index.data().toString()), m_folded);
}

} // namespace rw
