#pragma once

#include <QTableView>

#include <functional>

class QMenu;

namespace rw {

// A table whose context menu is asked of its owner for the clicked row (-1 below the last row); a right click on a
// row selects exactly that row first.
class RWBasicTableView : public QTableView
{
    Q_OBJECT

public:
    using MenuProvider = std::function<QMenu*(RWBasicTableView* table, int row)>;

    explicit RWBasicTableView(QWidget* parent = nullptr);

    // The menu provider's menu is shown, not owned; without a provider the table behaves as a plain table.
    void setContextualMenuProvider(MenuProvider provider) { m_menuProvider = std::move(provider); }
    QMenu* menuForRow(int row);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    MenuProvider m_menuProvider;
};

} // namespace rw
