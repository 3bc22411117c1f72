#pragma once

#include "model/RWUserDefaults.h"
#include "platform/UserDefaults.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <memory>

namespace rw::test {

// A test's own preferences and data folder: while it lives, the preferences facade reads and writes a fresh
// store in a temporary folder, and XDG_DATA_HOME points into the same folder.
class PrivateUserDefaults
{
public:
    PrivateUserDefaults()
    {
        qputenv("XDG_DATA_HOME", m_dir.path().toUtf8());
        m_store = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults.json")));
        RWUserDefaults::useStore(m_store.get());
    }
    ~PrivateUserDefaults() { RWUserDefaults::useStore(nullptr); }
    PrivateUserDefaults(const PrivateUserDefaults&) = delete;
    PrivateUserDefaults& operator=(const PrivateUserDefaults&) = delete;

    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<UserDefaults> m_store;
};

} // namespace rw::test
