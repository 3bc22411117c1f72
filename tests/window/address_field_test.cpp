// The address field's Copy and Cut: the whole address goes to the clipboard encoded, a part as shown.
#include "window/AddressField.h"
#include "window/LinkRouter.h"
#include "window/MainToolbar.h"

#include "support/PrintQString.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTest>

using namespace rw;

namespace {

// The address as the field shows it: a plain space, a euro sign and a u-umlaut, beside an already
// escaped %23 that both Copy and Cut must leave as it is.
const QString kShown = QStringLiteral("https://example.org/a b/€?q=%23x&r=ü");
// What Copy and Cut of the whole address should put on the clipboard: the space becomes %20, each
// non-ASCII character becomes its percent-encoded UTF-8 bytes, and %23 is not escaped a second
// time.
const QString kEncoded = QStringLiteral("https://example.org/a%20b/%E2%82%AC?q=%23x&r=%C3%BC");

TEST(AddressFieldCopy, TheWholeAddressIsCopiedEncodedAndAPartAsShown)
{
    // Each case gives the field's text, the selected part of it, and what textToCopy must return
    // for that pair.
    const struct
    {
        const char* field;
        const char* selected;
        const char* copied;
    } cases[] = {
        { "https://example.org/a b/€?q=%23x&r=ü", "https://example.org/a b/€?q=%23x&r=ü",
            "https://example.org/a%20b/%E2%82%AC?q=%23x&r=%C3%BC" },
        { "https://bücher.example/", "https://bücher.example/", "https://xn--bcher-kva.example/" },
        { "https://example.org/a b/€", "a b", "a b" },
        { "https://example.org/a b/€", "€", "€" },
        { "cute cats", "cute cats", "cute cats" }, // words for a search, not an address
        { "ftp://files.example/a b", "ftp://files.example/a b", "ftp://files.example/a b" },
        { "https://example.org", "", "" },
    };
    // Only a full selection of a web address changes. Its path and query are percent-encoded and
    // its host is turned to the ASCII form. A partial selection, search words, an ftp address and
    // an empty selection are returned exactly as selected.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(AddressField::textToCopy(QString::fromUtf8(c.field), QString::fromUtf8(c.selected)),
            QString::fromUtf8(c.copied));
    }
}

class AddressFieldTest : public ::testing::Test
{
protected:
    // The toolbar is shown and exposed so that key clicks reach a live widget, and the clipboard
    // is cleared last so that each test sees only what it wrote there.
    void SetUp() override
    {
        toolbar.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
        // The test stops here if txtUrl is not an AddressField, because every later step would
        // otherwise act on a null pointer.
        field = qobject_cast<AddressField*>(toolbar.txtUrl);
        ASSERT_NE(field, nullptr);
        field->setText(kShown);
        field->setFocus();
        QGuiApplication::clipboard()->clear();
    }

    static QString clipboard() { return QGuiApplication::clipboard()->text(); }

    MainToolbar toolbar;
    AddressField* field = nullptr;
};

TEST_F(AddressFieldTest, TheKeysAndTheMenuCopyTheWholeAddressEncoded)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), kEncoded);

    QGuiApplication::clipboard()->clear();
    // The context menu's Copy, found by its object name, has to encode the address the same way
    // Ctrl+C does.
    std::unique_ptr<QMenu> menu(field->createContextMenu());
    QAction* copy = menu->findChild<QAction*>(QStringLiteral("edit-copy"));
    ASSERT_NE(copy, nullptr);
    copy->trigger();
    EXPECT_EQ(clipboard(), kEncoded);

    // A part copies as shown.
    field->setSelection(int(QStringLiteral("https://example.org/").size()), 3);
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), QStringLiteral("a b"));

    // Pasted back and asked for, the copy names the same address.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    // The field is emptied and the encoded copy is pasted back. It must still name the same
    // address once encodedAddress is applied to it.
    field->clear();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(LinkRouter::encodedAddress(field->text()), kEncoded);
}

TEST_F(AddressFieldTest, CutTakesTheWholeAddressEncodedAndUndoBringsItBack)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard(), kEncoded);
    EXPECT_TRUE(field->text().isEmpty());
    // Undo brings back the shown form of the address, not the encoded text that went to the
    // clipboard.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), kShown);

    std::unique_ptr<QMenu> menu(field->createContextMenu());
    field->selectAll();
    QAction* cut = menu->findChild<QAction*>(QStringLiteral("edit-cut"));
    ASSERT_NE(cut, nullptr);
    // The clipboard is cleared only after the selection and just before the trigger, so only this
    // Cut can fill it.
    QGuiApplication::clipboard()->clear();
    cut->trigger();
    EXPECT_EQ(clipboard(), kEncoded);
    EXPECT_TRUE(field->text().isEmpty());
}

} // namespace
