#pragma once

#include "model/PackageClaims.h"

#include <QList>

#include <initializer_list>
#include <memory>

namespace rw {

class DownloadItem;

// The downloads list (newest first) with the index of the package paths its records claim. Every change of the list
// made through this type keeps the index current, and a record tells the list when its package changes. The list
// reads as the QList it is, but its elements are changed only through the functions below: an element assigned in
// place would escape the index. A removal made through a plain QList reference all the same is noticed by the count of
// places and the index is built again in one pass. Main thread.
class DownloadsList : public QList<std::shared_ptr<DownloadItem>>
{
public:
    using Base = QList<std::shared_ptr<DownloadItem>>;

    DownloadsList() = default;
    ~DownloadsList();
    DownloadsList(const DownloadsList&) = delete;
    DownloadsList& operator=(const DownloadsList&) = delete;
    DownloadsList& operator=(const Base& records);
    DownloadsList& operator=(std::initializer_list<value_type> records);

    void append(const value_type& record);
    void append(const Base& records);
    void prepend(const value_type& record);
    void insert(qsizetype index, const value_type& record);
    void replace(qsizetype index, const value_type& record);
    void removeAt(qsizetype index);
    qsizetype removeAll(const value_type& record);
    bool removeOne(const value_type& record);
    template <class Predicate> qsizetype removeIf(Predicate predicate)
    {
        Base gone;
        const qsizetype removed = Base::removeIf([&](const value_type& record) {
            if (!predicate(record))
                return false;
            gone.append(record);
            return true;
        });
        for (const value_type& record : std::as_const(gone))
            unlisted(record);
        return removed;
    }
    value_type takeAt(qsizetype index);
    value_type takeFirst() { return takeAt(0); }
    value_type takeLast() { return takeAt(size() - 1); }
    void clear();

    // Read-only access to the elements.
    const_reference at(qsizetype index) const { return Base::at(index); }
    const_reference operator[](qsizetype index) const { return Base::at(index); }
    const_reference first() const { return Base::first(); }
    const_reference last() const { return Base::last(); }
    const_reference front() const { return Base::front(); }
    const_reference back() const { return Base::back(); }
    const_iterator begin() const { return Base::cbegin(); }
    const_iterator end() const { return Base::cend(); }

    // Changes that would bypass the index.
    template <class... Args> void push_back(Args&&...) = delete;
    template <class... Args> void push_front(Args&&...) = delete;
    template <class... Args> void emplaceBack(Args&&...) = delete;
    template <class... Args> void emplace_back(Args&&...) = delete;
    template <class... Args> void emplace(Args&&...) = delete;
    template <class... Args> void erase(Args&&...) = delete;
    template <class... Args> void resize(Args&&...) = delete;
    template <class... Args> void fill(Args&&...) = delete;
    template <class... Args> void swap(Args&&...) = delete;
    template <class... Args> void removeFirst(Args&&...) = delete;
    template <class... Args> void removeLast(Args&&...) = delete;
    void data() = delete;

    // The index of the package claims of the listed records.
    PackageClaims& claims();
    // A listed record's package changed (called by the record).
    void packageChanged(const DownloadItem& record);

private:
    void listed(const value_type& record);
    void unlisted(const value_type& record);
    void detachAll();

    PackageClaims m_claims;
};

} // namespace rw
