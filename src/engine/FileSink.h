#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace rw {

// Where saving operations put their bytes. The real sink appends to an existing file; tests substitute one
// that fails the way a full or vanished disk does.
class FileSink
{
public:
    struct Result
    {
        bool opened = false;
        qint64 written = 0; // bytes that reached the file, also when the write failed part-way
        qint64 fileSize = -1; // size after the write, -1 when unknown
        int error = 0; // errno of the failure, 0 when every byte was written

        bool ok() const { return opened && error == 0; }
    };

    virtual ~FileSink() = default;

    // Appends bytes to the file at path. The file is never created: a file that is gone must show up as a
    // failure instead of being silently recreated without its earlier bytes.
    virtual Result append(const QString& path, const QByteArray& bytes) = 0;

    // The POSIX sink shared by every saving operation unless one is injected.
    static std::shared_ptr<FileSink> standard();
    // Tests replace the shared sink (e.g. with a slow disk); nullptr restores the POSIX one.
    static void setStandardForTesting(std::shared_ptr<FileSink> sink);

    // The reason texts by which saving failures are classified; unknown errors give the system's own text.
    static QString reasonForError(int error);
};

} // namespace rw
