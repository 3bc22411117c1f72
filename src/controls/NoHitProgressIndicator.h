#pragma once

#include <QProgressBar>

namespace rw {

// A progress bar that never takes clicks: they go to whatever lies behind it.
class NoHitProgressIndicator : public QProgressBar
{
    Q_OBJECT

public:
    explicit NoHitProgressIndicator(QWidget* parent = nullptr)
        : QProgressBar(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
};

} // namespace rw
