/*
 * Implements the downloads list's mutators so that each one updates the package-claims index and
 * each record's back-pointer to the list. Additions go through listed and removals through
 * unlisted; claims() rebuilds everything when the count of places no longer matches the list's
 * size.
 */
#include "model/DownloadsList.h"

#include "model/DownloadItem.h"

namespace rw {

DownloadsList::~DownloadsList()
{
    detachAll();
}

// Goes through clear and append so the old records are detached and the new ones are registered.
DownloadsList& DownloadsList::operator=(const Base& records)
{
    clear();
    append(records);
    return *this;
}

DownloadsList& DownloadsList::operator=(std::initializer_list<value_type> records)
{
    return *this = Base(records);
}

void DownloadsList::append(const value_type& record)
{
    Base::append(record);
    listed(record);
}

void DownloadsList::append(const Base& records)
{
    Base::append(records);
    for (const value_type& record : records)
        listed(record);
}

void DownloadsList::prepend(const value_type& record)
{
    Base::prepend(record);
    listed(record);
}

void DownloadsList::insert(qsizetype index, const value_type& record)
{
    Base::insert(index, record);
    listed(record);
}

void DownloadsList::replace(qsizetype index, const value_type& record)
{
    // The old record is unlisted after the new one is stored, so replacing a record with itself
    // leaves it listed.
    const value_type old = Base::at(index);
    Base::replace(index, record);
    unlisted(old);
    listed(record);
}

void DownloadsList::removeAt(qsizetype index)
{
    const value_type old = Base::at(index);
    Base::removeAt(index);
    unlisted(old);
}

qsizetype DownloadsList::removeAll(const value_type& record)
{
    // A copy is needed because removing the elements could destroy the record that the argument
    // refers to.
    const value_type kept = record; // the argument may be an element of the list itself
    const qsizetype removed = Base::removeAll(kept);
    for (qsizetype i = 0; i < removed; ++i)
        unlisted(kept);
    return removed;
}

bool DownloadsList::removeOne(const value_type& record)
{
    const qsizetype index = indexOf(record);
    if (index < 0)
        return false;
    // Goes through removeAt so the removed record is unlisted.
    removeAt(index);
    return true;
}

DownloadsList::value_type DownloadsList::takeAt(qsizetype index)
{
    value_type record = Base::takeAt(index);
    unlisted(record);
    return record;
}

void DownloadsList::clear()
{
    // detachAll reads the claims' records, so it must run before they are cleared.
    detachAll();
    m_claims.clear();
    Base::clear();
}

PackageClaims& DownloadsList::claims()
{
    // Every change through this type is counted: a count that differs comes from a removal made through a plain
    // QList, and the index is built again from what is listed now.
    if (m_claims.places() != size()) {
        detachAll();
        m_claims.rebuild(*this);
        for (const value_type& record : std::as_const(*this))
            if (record)
                record->m_list = this;
    }
    return m_claims;
}

void DownloadsList::packageChanged(const DownloadItem& record)
{
    m_claims.packageChanged(record);
}

void DownloadsList::listed(const value_type& record)
{
    m_claims.add(record);
    if (record)
        record->m_list = this;
}

void DownloadsList::unlisted(const value_type& record)
{
    m_claims.remove(record.get());
    // The back-pointer is cleared only when no other place in this list still holds the record.
    if (record && record->m_list == this && !m_claims.contains(record.get()))
        record->m_list = nullptr;
}

void DownloadsList::detachAll()
{
    // Records already moved to another list keep their pointer to it.
    for (const value_type& record : m_claims.records())
        if (record->m_list == this)
            record->m_list = nullptr;
}

} // namespace rw
