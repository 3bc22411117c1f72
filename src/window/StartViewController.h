#pragma once

#include "window/ContentView.h"

class QLabel;

namespace rw {

// The content of a fresh window once the welcome was seen: where the user starts from.
class StartViewController : public ContentView
{
    Q_OBJECT

public:
    explicit StartViewController(QWidget* parent = nullptr);
    int viewType() const override;

    QLabel* lblHint = nullptr;
};

} // namespace rw
