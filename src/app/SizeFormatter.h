#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>

namespace rw {

// Byte counts as file sizes are shown in the file manager: decimal units (1 KB = 1000 bytes), whole
// kilobytes, one decimal for megabytes and two from gigabytes on, trailing zeros dropped. Zero is written as
// a number ("0 bytes"), never as a word.
class SizeFormatter
{
public:
    explicit SizeFormatter(const QLocale& locale = QLocale())
        : m_locale(locale)
    {
    }

    QString stringFromByteCount(qint64 bytes) const;
    QString operator()(qint64 bytes) const { return stringFromByteCount(bytes); }

    void setLocale(const QLocale& locale) { m_locale = locale; }

private:
    QLocale m_locale;
};

} // namespace rw
