#pragma once

#include <QString>

#include <optional>

// The folder ("<title>.<type>.rw") a download's data lives in until the result is moved out. A stored list is
// outside text and a package may lie wherever the user chose to save, so what a record may write into or delete is
// decided by what the folder is, never by where it lies: a real ".rw" folder (no symbolic link) that carries the
// marker this program writes into every package it makes. The marker holds a token that only the record that
// made the package keeps, so a path that was merely predicted, or reused by a later download, is never taken
// for that record's own.
namespace rw::DownloadPackage {

// The marker's name inside a package; hidden, and no part of the download's data.
inline const QString kMarkerFileName = QStringLiteral(".reelwright-package");

// Makes a new package folder at path (its parents as needed) and marks it; the package's token, or nothing when
// the folder already exists or could not be made or marked (a half-made folder is removed again).
std::optional<QString> create(const QString& path);

// Marks a package folder that carries no marker (one a version before the marker made); its new token, or nothing
// when the folder is no package folder, is marked already, or could not be marked.
std::optional<QString> mark(const QString& path);

// A real folder, not a symbolic link, whose name ends in ".rw".
bool isPackageFolder(const QString& path);

// The token in the package's marker; nothing when the folder is no package or carries no readable marker.
std::optional<QString> tokenOf(const QString& path);

// The same folder, written either way ("a/b", "a//b/", "a/c/../b").
bool samePath(const QString& a, const QString& b);

} // namespace rw::DownloadPackage
