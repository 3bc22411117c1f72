#pragma once

#include <QString>

#include <memory>

class QLibrary;

namespace rw {

class AdvancedModeView;
struct AdvancedModeHost;

// The capture module's one entry point: a new advanced view working for the window through the host.
using AdvancedModeViewFactory = AdvancedModeView* (*)(const AdvancedModeHost& host);
inline constexpr char kAdvancedModeViewFactoryName[] = "reelwright_create_advanced_mode_view";

// The capture module: the web view and the capture of what its pages load, in a library of its own beside the
// program. Qt WebEngine and the libraries it brings are most of what the dynamic loader would otherwise
// relocate at every start, for a view many runs never open, so the module is opened on the first advanced view
// and kept for the rest of the run. Main thread.
class AdvancedModeModule
{
public:
    // The module's file inside this folder.
    explicit AdvancedModeModule(const QString& folder);
    ~AdvancedModeModule();
    AdvancedModeModule(const AdvancedModeModule&) = delete;
    AdvancedModeModule& operator=(const AdvancedModeModule&) = delete;

    // The module beside the running program.
    static AdvancedModeModule& besideProgram();
    static QString fileName();

    QString path() const { return m_path; }
    // A new view, or nullptr when the module cannot be opened (logged; errorString() says why). A failed
    // attempt is not remembered: the next view tries again.
    AdvancedModeView* createView(const AdvancedModeHost& host);
    QString errorString() const { return m_error; }

private:
    AdvancedModeViewFactory factory();

    QString m_path;
    std::unique_ptr<QLibrary> m_library;
    AdvancedModeViewFactory m_factory = nullptr;
    QString m_error;
};

} // namespace rw
