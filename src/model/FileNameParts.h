#pragma once

#include <QChar>
#include <QString>

// Splitting a file name (or a path) at its extension, the one rule for the records and the file names built
// from them: only the last component's last dot counts, and a component that starts with a dot (".hidden")
// has no extension.
namespace rw {

// The extension without its dot; "" when there is none or the name ends in a dot ("clip.").
inline QString extensionOfName(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

// The name without its last extension and that extension's dot.
inline QString nameWithoutExtension(const QString& name)
{
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1)
        return name;
    return name.left(dot);
}

} // namespace rw
